#include "listener/virtual_printer.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "i18n/quantities.h"
#include "i18n/translation.h"
#include "listener/job_folder.h"
#include "network/network_lookup.h"
#include "network/network_socket.h"
#include "port/limits.h"
#include "preview/dump.h"
#include "preview/paper.h"
#include "preview/stream_parser.h"
#include "render/render.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using net::Socket;
using net::SocketError;

constexpr std::string_view kJobPrefix = "job-";
// A job is its bytes, as a file port would hold them; its picture and its dump are drawn from
// them, the dump last, so that a job with a dump is a job whose drawing is done.
constexpr std::string_view kStream = ".prn";
constexpr std::string_view kPicture = ".png";
constexpr std::string_view kDump = ".txt";
// The longest a wait goes before it looks whether the listener was asked to stop.
constexpr int kWaitStepMs = 100;
// How often the serving side looks for finished drawings while some are under way.
constexpr int kDrawingStepMs = 20;
// How many reads one job gets in a round before the next job's turn.
constexpr int kReadsARound = 16;
// The highest number a job is given, and the highest a name in the folder is read as: far more
// than any shop's jobs, and far from where counting would overflow.
constexpr std::size_t kLastJobNumber = 999'999'999'999;

std::string JobName(std::size_t number, std::string_view extension) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return std::string(kJobPrefix) + digits + std::string(extension);
}

// Returns the number of a job's file, "job-000042.png", ".txt" and ".prn" being job 42; nothing
// for any other file, a number spelled otherwise among them.
std::optional<std::size_t> JobNumber(std::string_view name) {
  if (!name.starts_with(kJobPrefix) || name.size() < kJobPrefix.size() + 4) return std::nullopt;
  const std::string_view extension = name.substr(name.size() - 4);
  if (extension != kStream && extension != kPicture && extension != kDump) return std::nullopt;
  const std::string_view digits =
      name.substr(kJobPrefix.size(), name.size() - kJobPrefix.size() - 4);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      number > kLastJobNumber || JobName(number, extension) != name) {
    return std::nullopt;
  }
  return number;
}

// Returns the highest number of a job the folder holds; 0 when it holds none.
std::size_t HighestJob(const JobFolder& folder) {
  std::size_t highest = 0;
  for (const std::string& name : folder.Names()) {
    if (const std::optional<std::size_t> number = JobNumber(name)) {
      highest = std::max(highest, *number);
    }
  }
  return highest;
}

// Returns the numbers of the jobs the folder holds, lowest first.
std::vector<std::size_t> JobsIn(const JobFolder& folder) {
  std::vector<std::size_t> numbers;
  for (const std::string& name : folder.Names()) {
    if (const std::optional<std::size_t> number = JobNumber(name)) numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Returns how many lines the stream ends; once `stop` asks, at once, with those counted so far.
std::size_t LinesOf(std::string_view stream, const std::stop_token& stop) {
  std::size_t lines = 0;
  StreamReader reader(stream);
  for (StreamElement element; !stop.stop_requested() && reader.Next(element);) {
    if (element.kind == StreamElement::Kind::kEndOfLine) ++lines;
  }
  return lines;
}

// A job still coming in: its connection, the file its bytes go to from the first one on, and by
// when the rest must come.
struct Incoming {
  Socket connection;
  std::string peer;
  std::optional<FolderFile> stream;
  std::size_t bytes = 0;
  net::Clock::time_point deadline;
};

// A stored job still to be drawn, its bytes held open, and held from other listeners.
struct Drawing {
  std::size_t number = 0;
  FolderFile stream;
  std::string peer;
};

}  // namespace

struct VirtualPrinter::State {
  State(Socket listening_socket, VirtualPrinterOptions printer_options, JobFolder job_folder)
      : options(std::move(printer_options)),
        listening(std::move(listening_socket)),
        reserve(Socket::Spare()),
        folder(std::move(job_folder)) {
    if (options.into_name.empty()) options.into_name = Utf8(options.into);
  }

  // The serving side's.
  VirtualPrinterOptions options;
  Socket listening;
  // A descriptor kept for a connection that cannot be taken for want of one, so that it is taken
  // and reset, its sender told at once, rather than left waiting unread while the system takes
  // its bytes and its sender's silence rule calls the receipt printed.
  Socket reserve;
  JobFolder folder;
  std::vector<Incoming> incoming;
  std::deque<JobRecord> ended;  // connections that ended here, to be reported
  ServedJobs served;
  std::size_t next_number = 1;
  // Until when the listening socket is let be after taking a connection failed, as when the
  // process has no descriptor left, so that the failure is not tried again in a busy loop.
  net::Clock::time_point take_again{};
  std::string received;
  // What the start found under a job's name and left alone, in the operator's words.
  std::vector<std::string> skipped;

  // Shared with the worker, under the mutex.
  std::mutex mutex;
  std::condition_variable_any work;
  std::deque<Drawing> drawings;
  std::set<std::size_t> pending;  // the numbers of jobs queued or being drawn
  std::deque<std::size_t> own;    // the numbers of the jobs this run stored, oldest first
  std::deque<JobRecord> drawn;

  // The worker's alone: one font for every job, since loading it again would cost each job.
  PreviewDrawer drawer;
  // Last, so that it ends before anything it uses goes.
  std::jthread worker;

  std::string Shown(std::size_t number, std::string_view extension) const {
    std::string shown = options.into_name;
    const char separator = static_cast<char>(fs::path::preferred_separator);
    if (!shown.empty() && shown.back() != '/' && shown.back() != separator) shown += separator;
    return shown + JobName(number, extension);
  }

  void TakeConnections();
  bool RefuseWithTheReserve(const SocketError& why);
  void Read(std::size_t index);
  void End(std::size_t index);
  void Refuse(std::size_t index, std::string why);
  void Store(Incoming& job);
  void QueueDrawing(Drawing drawing);
  void QueueUndrawn();
  void Draw(std::stop_token stop);
  // Returns the drawn job's record; nothing when `stop` cut its drawing short.
  std::optional<JobRecord> DrawJob(Drawing& drawing, const std::stop_token& stop);
  // Makes the job's file of `extension` from what `fill` writes into it, and names it once whole.
  Result<void> WriteNew(std::size_t number, std::string_view extension,
                        const std::function<Result<void>(FolderFile&)>& fill);
  void KeepNewest();
};

void VirtualPrinter::State::TakeConnections() {
  for (;;) {
    Result<Socket, SocketError> accepted = listening.Accept();
    if (!accepted) {
      if (RefuseWithTheReserve(accepted.error())) continue;
      take_again = net::Clock::now() + std::chrono::milliseconds(kWaitStepMs);
      return;
    }
    if (!accepted->valid()) return;
    Incoming job{std::move(accepted).value(), {}, {}, 0, net::Clock::now() + options.job_time};
    job.peer = job.connection.PeerName();
    // From now on the connection ends in order only once its job is stored.
    job.connection.ResetOnClose(true);
    incoming.push_back(std::move(job));
    if (incoming.size() > kMostJobsAtOnce) {
      Refuse(incoming.size() - 1,
             Translated("{1} jobs are coming in already", std::to_string(kMostJobsAtOnce)));
    }
  }
}

// Takes the connection that could not be taken, as when the process has no descriptor left, with
// the one kept in reserve, and resets it at once; false when even that cannot be done, or no
// connection was waiting by then.
bool VirtualPrinter::State::RefuseWithTheReserve(const SocketError& why) {
  if (!reserve.valid()) {
    reserve = Socket::Spare();
    return false;
  }
  reserve.Close();
  Result<Socket, SocketError> taken = listening.Accept();
  const bool refused = taken && taken->valid();
  if (refused) {
    JobRecord record;
    record.peer = taken->PeerName();
    record.failure = Translated("cannot take the connection: {1}", net::Describe(why));
    taken->Reset();
    ++served.received;
    ended.push_back(std::move(record));
  }
  reserve = Socket::Spare();
  return refused;
}

void VirtualPrinter::State::Refuse(std::size_t index, std::string why) {
  JobRecord record;
  record.peer = incoming[index].peer;
  record.failure = std::move(why);
  incoming[index].connection.Reset();
  incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(index));
  ++served.received;
  ended.push_back(std::move(record));
}

void VirtualPrinter::State::Read(std::size_t index) {
  Incoming& job = incoming[index];
  for (int round = 0; round < kReadsARound; ++round) {
    received.clear();
    const Result<Socket::Received, SocketError> got = job.connection.Receive(&received);
    if (!got) {
      return Refuse(index, got.error().kind == SocketError::Kind::kReset
                               ? Translated("the sender reset the connection")
                               : net::Describe(got.error()));
    }
    if (*got == Socket::Received::kNothing) return;
    if (*got == Socket::Received::kEnd) return End(index);
    job.bytes += received.size();
    if (job.bytes > options.job_bytes) {
      return Refuse(index, Translated("the job is larger than {1}", SizeText(options.job_bytes)));
    }
    if (!job.stream) {
      Result<FolderFile> made = folder.Create();
      if (!made) {
        return Refuse(index, Translated("cannot store the job in {1}: {2}", options.into_name,
                                        made.error().reason));
      }
      job.stream.emplace(std::move(made).value());
    }
    if (Result<void> kept = job.stream->Append(received); !kept) {
      return Refuse(index, Translated("cannot store the job in {1}: {2}", options.into_name,
                                      kept.error().reason));
    }
  }
}

void VirtualPrinter::State::End(std::size_t index) {
  Incoming& job = incoming[index];
  if (job.bytes == 0) {
    // A connection that sent nothing, as a check whether the printer is there makes, is no job.
    JobRecord record;
    record.peer = job.peer;
    record.check = true;
    job.connection.ResetOnClose(false);
    job.connection.Close();
    incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(index));
    ++served.checks;
    ended.push_back(std::move(record));
    return;
  }
  Incoming taken = std::move(job);
  incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(index));
  Store(taken);
}

void VirtualPrinter::State::Store(Incoming& job) {
  ++served.received;
  const auto refuse = [&](const std::string& why) {
    JobRecord record;
    record.peer = job.peer;
    record.failure = Translated("cannot store the job in {1}: {2}", options.into_name, why);
    job.connection.Reset();
    ended.push_back(std::move(record));
  };
  // Held before it has a name, so that no other listener takes it for drawing meanwhile.
  static_cast<void>(job.stream->TryHold());
  // A number is taken only by naming the bytes: a name that exists, made by another listener
  // on the folder or by anyone else, is never written over but skipped.
  // Past every number the folder holds: one that --keep freed may have been given by another
  // listener on it since, and is never given again.
  std::size_t number = std::max(next_number, HighestJob(folder) + 1);
  for (;;) {
    if (number > kLastJobNumber) return refuse(Translated("no free job number"));
    if (!folder.Holds(JobName(number, kPicture)) && !folder.Holds(JobName(number, kDump))) {
      const Result<void, NamingFailure> named = job.stream->Name(JobName(number, kStream));
      if (named) break;
      if (!named.error().taken) return refuse(named.error().reason);
    }
    // Taken, by another listener on the folder or by anyone else: numbering goes on past the
    // highest number the folder holds, however many were taken meanwhile.
    number = std::max(number, HighestJob(folder)) + 1;
  }
  next_number = number + 1;
  if (Result<void> synced = folder.Sync(); !synced) {
    // The bytes may not outlive a crash, so the sender is not told that they arrived.
    static_cast<void>(folder.Remove(JobName(number, kStream)));
    return refuse(synced.error().reason);
  }
  // Only now does the sender learn that the job arrived: from the end of this side.
  job.connection.ResetOnClose(false);
  static_cast<void>(job.connection.ShutdownSending());
  job.connection.Close();
  ++served.stored;
  {
    const std::lock_guard lock(mutex);
    own.push_back(number);
  }
  QueueDrawing(Drawing{number, std::move(*job.stream), job.peer});
}

void VirtualPrinter::State::QueueDrawing(Drawing drawing) {
  {
    const std::lock_guard lock(mutex);
    pending.insert(drawing.number);
    drawings.push_back(std::move(drawing));
  }
  if (!worker.joinable()) {
    worker = std::jthread([this](std::stop_token stop) { Draw(stop); });
  }
  work.notify_one();
}

// Jobs whose bytes a listener before this one stored and did not draw, because it was stopped
// or died first: their drawing is done now, the picture of an unfinished one made again.
void VirtualPrinter::State::QueueUndrawn() {
  const std::vector<std::size_t> numbers = JobsIn(folder);
  for (const std::size_t number : numbers) {
    if (!folder.Holds(JobName(number, kStream)) || folder.Holds(JobName(number, kDump))) continue;
    const std::string shown = Shown(number, kStream);
    if (!folder.HoldsRegularFile(JobName(number, kStream))) {
      skipped.push_back(Translated("{1} is no regular file; it is left as it is", shown));
      continue;
    }
    Result<FolderFile> stream = folder.OpenStored(JobName(number, kStream));
    if (!stream) {
      skipped.push_back(
          Translated("cannot read {1}: {2}; it is left as it is", shown, stream.error().reason));
      continue;
    }
    // One that another listener on the folder is drawing is that listener's.
    if (!stream->TryHold()) continue;
    static_cast<void>(folder.Remove(JobName(number, kPicture)));
    QueueDrawing(Drawing{number, std::move(stream).value(), Translated("an earlier run")});
  }
  if (!numbers.empty()) next_number = numbers.back() + 1;
}

void VirtualPrinter::State::Draw(std::stop_token stop) {
  for (;;) {
    std::optional<Drawing> next;
    {
      std::unique_lock lock(mutex);
      if (!work.wait(lock, stop, [this] { return !drawings.empty(); })) return;
      next.emplace(std::move(drawings.front()));
      drawings.pop_front();
    }
    std::optional<JobRecord> record = DrawJob(*next, stop);
    const std::size_t number = next->number;
    next.reset();
    // A drawing cut short is the next listener's to make and say; one that is done is said,
    // however close to the end it was done.
    if (!record) return;
    {
      const std::lock_guard lock(mutex);
      pending.erase(number);
      drawn.push_back(std::move(*record));
    }
    if (stop.stop_requested()) return;
    KeepNewest();
  }
}

Result<void> VirtualPrinter::State::WriteNew(std::size_t number, std::string_view extension,
                                             const std::function<Result<void>(FolderFile&)>& fill) {
  const std::string shown = Shown(number, extension);
  Result<FolderFile> file = folder.Create();
  if (!file) return Fail(Translated("cannot write {1}: {2}", shown, file.error().reason));
  if (Result<void> written = fill(*file); !written) {
    return Fail(Translated("cannot write {1}: {2}", shown, written.error().reason));
  }
  const Result<void, NamingFailure> named = file->Name(JobName(number, extension));
  if (!named && named.error().taken) {
    return Fail(Translated("{1} exists already and is left as it is", shown));
  }
  if (!named) return Fail(Translated("cannot write {1}: {2}", shown, named.error().reason));
  return {};
}

std::optional<JobRecord> VirtualPrinter::State::DrawJob(Drawing& drawing,
                                                        const std::stop_token& stop) {
  JobRecord record;
  record.peer = drawing.peer;
  record.stream = options.into / JobName(drawing.number, kStream);
  record.shown = Shown(drawing.number, kStream);
  const Result<std::string> stream = drawing.stream.ReadAll(options.job_bytes, stop);
  if (stop.stop_requested()) return std::nullopt;
  if (!stream) {
    record.problem =
        Translated("no picture: cannot read {1}: {2}", record.shown, stream.error().reason);
    return record;
  }
  record.bytes = stream->size();
  if (stream->size() > options.job_bytes) {
    record.problem =
        Translated("no picture: the job is larger than {1}", SizeText(options.job_bytes));
    return record;
  }
  // Every step stops between two elements, rows or pieces once a signal asks: a drawing of any
  // stream ends within the second the listener promises.
  record.lines = LinesOf(*stream, stop);
  if (stop.stop_requested()) return std::nullopt;
  // A picture or dump that does not fit in this machine's memory costs the job its drawing, never
  // the listener its life.
  const auto failure_of = [](const std::exception& error) -> std::string {
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
      return Translated("more memory is needed than this machine gives");
    }
    return error.what();
  };
  std::vector<std::string> problems;
  try {
    std::vector<std::string> unexpected;
    const Result<RgbImage> picture = drawer.Draw(
        *stream, options.width > 0 ? options.width : kDefaultPaperWidth, unexpected, stop);
    const Result<std::string> png =
        picture ? EncodePng(*picture, stop) : Unexpected{picture.error()};
    const Result<void> written =
        png ? WriteNew(drawing.number, kPicture,
                       [&png](FolderFile& file) { return file.Append(*png); })
            : Unexpected{png.error()};
    if (written) {
      record.picture = options.into / JobName(drawing.number, kPicture);
      record.shown = Shown(drawing.number, kPicture);
    } else {
      problems.push_back(Translated("no picture: {1}", written.error().reason));
    }
  } catch (const std::exception& error) {
    problems.push_back(Translated("no picture: {1}", failure_of(error)));
  }
  // A drawing cut short leaves no dump, so that the next listener on the folder draws it whole.
  if (stop.stop_requested()) return std::nullopt;
  try {
    // Written as it is made: a dump may run to many times the stream's size.
    const Result<void> written =
        WriteNew(drawing.number, kDump, [&stream, &stop](FolderFile& file) -> Result<void> {
          Result<void> kept;
          const bool whole = WriteDump(
              *stream,
              [&](std::string_view piece) {
                kept = file.Append(piece);
                return kept.ok();
              },
              stop);
          if (kept && !whole) return Fail(Translated("interrupted"));
          return kept;
        });
    if (written) {
      record.dump = options.into / JobName(drawing.number, kDump);
    } else {
      problems.push_back(Translated("no dump: {1}", written.error().reason));
    }
  } catch (const std::exception& error) {
    problems.push_back(Translated("no dump: {1}", failure_of(error)));
  }
  if (record.dump.empty() && stop.stop_requested()) return std::nullopt;
  static_cast<void>(folder.Sync());
  for (const std::string& problem : problems) {
    record.problem += record.problem.empty() ? problem : "; " + problem;
  }
  return record;
}

// Removes this run's oldest jobs past the newest it keeps: only its own, never another
// listener's, nor one an earlier run stored.
void VirtualPrinter::State::KeepNewest() {
  if (options.keep == 0) return;
  std::vector<std::size_t> old;
  {
    const std::lock_guard lock(mutex);
    while (own.size() > options.keep && pending.count(own.front()) == 0) {
      old.push_back(own.front());
      own.pop_front();
    }
  }
  for (const std::size_t number : old) {
    // Its bytes go first: a job whose bytes are gone is never drawn again.
    for (const std::string_view extension : {kStream, kPicture, kDump}) {
      static_cast<void>(folder.Remove(JobName(number, extension)));
    }
  }
}

VirtualPrinter::VirtualPrinter(std::unique_ptr<State> state) : state_(std::move(state)) {}
VirtualPrinter::VirtualPrinter(VirtualPrinter&&) noexcept = default;
VirtualPrinter::~VirtualPrinter() = default;

Result<VirtualPrinter> VirtualPrinter::Open(const VirtualPrinterOptions& options,
                                            const volatile int* stop) {
  const std::string named = NetworkPrinterName(options.address);
  if (Result<void> started = Socket::Start(); !started) return Unexpected{started.error()};
  const auto addresses = LookUp(options.address, net::Clock::now() + kAnswerTime, stop);
  if (!addresses) {
    return Fail(Translated(
        "cannot listen on {1}: {2}", named,
        addresses.error().stopped ? Translated("interrupted") : addresses.error().reason));
  }
  SocketError error{SocketError::Kind::kOther, Translated("no address")};
  std::optional<Socket> bound;
  for (const addrinfo* address = addresses->get(); address && !bound; address = address->ai_next) {
    Result<Socket, SocketError> opened = Socket::Bind(*address);
    if (opened) {
      bound.emplace(std::move(opened).value());
    } else {
      error = opened.error();
    }
  }
  if (!bound) return Fail(Translated("cannot listen on {1}: {2}", named, net::Describe(error)));
  // The folder is made only for a listener that has its address.
  Result<JobFolder> folder = JobFolder::Open(options.into);
  if (!folder) return Unexpected{folder.error()};
  folder->RemoveLeftovers();
  auto state = std::make_unique<State>(std::move(*bound), options, std::move(folder).value());
  state->QueueUndrawn();
  // Only now, the start's own work done, are connections taken: a sender never waits on a
  // listener that is not yet serving while the system takes its bytes.
  if (Result<void, SocketError> listening = state->listening.StartListening(); !listening) {
    return Fail(Translated("cannot listen on {1}: {2}", named, net::Describe(listening.error())));
  }
  return VirtualPrinter(std::move(state));
}

std::string VirtualPrinter::Address() const { return "tcp://" + state_->listening.LocalName(); }

const std::vector<std::string>& VirtualPrinter::Skipped() const { return state_->skipped; }

std::optional<JobRecord> VirtualPrinter::ServeNext(std::chrono::milliseconds wait,
                                                   const volatile int* stop) {
  State& state = *state_;
  const net::Clock::time_point until = net::Clock::now() + wait;
  for (;;) {
    if (stop && *stop) return std::nullopt;
    bool drawing = false;
    {
      const std::lock_guard lock(state.mutex);
      if (!state.drawn.empty()) {
        JobRecord record = std::move(state.drawn.front());
        state.drawn.pop_front();
        return record;
      }
      drawing = !state.pending.empty();
    }
    if (!state.ended.empty()) {
      JobRecord record = std::move(state.ended.front());
      state.ended.pop_front();
      return record;
    }
    const net::Clock::time_point now = net::Clock::now();
    // A job past its time is judged by what it sent by then: what is waiting is read first, so
    // that a job whose end came in time is stored, however late it is read.
    for (std::size_t i = 0; i < state.incoming.size(); ++i) {
      if (now < state.incoming[i].deadline) continue;
      const std::size_t before = state.incoming.size();
      state.Read(i);
      if (state.incoming.size() == before) {
        state.Refuse(i, Translated("the sender did not end the job within {1}",
                                   WaitText(state.options.job_time)));
      }
      break;
    }
    if (!state.ended.empty()) continue;
    net::Clock::time_point next_deadline = until;
    for (const Incoming& job : state.incoming) {
      next_deadline = std::min(next_deadline, job.deadline);
    }
    const int left = net::MillisecondsLeft(next_deadline);
    if (left == 0 && now >= until) return std::nullopt;

    std::vector<const Socket*> watched;
    for (const Incoming& job : state.incoming) watched.push_back(&job.connection);
    const bool taking = now >= state.take_again;
    if (taking) watched.push_back(&state.listening);
    const int step = drawing ? kDrawingStepMs : kWaitStepMs;
    const std::vector<bool> ready =
        Socket::AwaitAnyReadable(watched, std::min(std::max(left, 1), step));
    // Read from the last so that a job that ends and leaves does not move one still to be read.
    const std::size_t jobs = state.incoming.size();
    for (std::size_t i = jobs; i-- > 0;) {
      if (ready[i]) state.Read(i);
    }
    if (taking && ready.back()) state.TakeConnections();
  }
}

ServedJobs VirtualPrinter::Serve(const volatile int* stop,
                                 const std::function<void(const JobRecord&)>& report) {
  State& state = *state_;
  while (!(stop && *stop)) {
    const std::optional<JobRecord> job = ServeNext(std::chrono::milliseconds(kWaitStepMs), stop);
    if (job) report(*job);
  }
  // A job still coming in is not stored, and its sender is told so.
  while (!state.incoming.empty()) state.Refuse(0, Translated("interrupted"));
  for (const JobRecord& job : state.ended) report(job);
  state.ended.clear();
  // What was drawn is said, a drawing that ends as it is stopped included; what was not is left
  // to the next listener on the folder.
  state.worker.request_stop();
  if (state.worker.joinable()) state.worker.join();
  {
    const std::lock_guard lock(state.mutex);
    for (const JobRecord& job : state.drawn) report(job);
    state.drawn.clear();
  }
  return state.served;
}

std::string JobLine(const JobRecord& job, const std::string& time) {
  if (job.check) {
    return Translated("{1} {2}: connected and sent nothing, as a check does; no job", time,
                      job.peer);
  }
  if (!job.failure.empty()) {
    return Translated("{1} {2}: not stored: {3}", time, job.peer, job.failure);
  }
  if (!job.problem.empty()) {
    return Translated("{1} {2}: bytes {3}, lines {4}, {5}; {6}", time, job.peer,
                      std::to_string(job.bytes), std::to_string(job.lines), job.shown, job.problem);
  }
  return Translated("{1} {2}: bytes {3}, lines {4}, {5}", time, job.peer, std::to_string(job.bytes),
                    std::to_string(job.lines), job.shown);
}

std::string ServedLine(const ServedJobs& served) {
  if (served.checks == 0) {
    return Translated("jobs received {1}, stored {2}", std::to_string(served.received),
                      std::to_string(served.stored));
  }
  return Translated("jobs received {1}, stored {2}; connections that sent nothing {3}",
                    std::to_string(served.received), std::to_string(served.stored),
                    std::to_string(served.checks));
}

}  // namespace kestrava
