// kestrava-print --serve: the options of serving as the print agent, which the agent reads.
#include "cli/print_options.h"
#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "print/defaults.h"

namespace kestrava {

// Each row holds the address of a field of `request`, where the value given is to be stored, so
// `request` must outlive the rows and stay where it is. The address and the token file are single
// strings; the other three fields are vectors, which is what lets those options be given again.
// The default address in the row and the one its help text shows come from the same constant, so
// change it there and both follow.
std::vector<OptionRow> ServeOptionRows(ServeRequest& request) {
  return {
      {"--serve",
       Translated("serves as the print agent on ADDRESS (default {1}) until {2}: a web till on "
                  "this machine prints by HTTP, each request with its own text, port and spacing.",
                  kDefaultAgentAddress, EventsThatStopAPass()),
       &request.address, "[ADDRESS]", nullptr, false, std::string(kDefaultAgentAddress)},
      {"--token-file",
       Translated("the file holding the token every request to the agent must carry; made with a "
                  "new random token, readable by this user alone, when missing."),
       &request.token_file, "FILE"},
      {"--allow-origin",
       Translated("a web origin (SCHEME://HOST[:PORT]) whose pages may call the agent; may be "
                  "given again. Pages of every other origin are refused."),
       &request.origins, "ORIGIN"},
      {"--allow-port",
       Translated("a port requests may name (as --port takes it); may be given again. Any "
                  "spelling of it is that port. Without it, requests may name the ports "
                  "--list-ports lists and the default port."),
       &request.ports, "NAME"},
      {"--allow-host",
       Translated("a name of this machine's that tills on other machines call the agent by; may "
                  "be given again. Needed to serve on an address other than loopback."),
       &request.hosts, "NAME"},
  };
}

// The first rule ties the four options that only shape serving to --serve; a new option of that
// sort belongs in its list too. The second keeps out what each request brings for itself, and FILE
// there is the argument without dashes.
std::vector<OptionRule> ServeRules() {
  return {{{"--token-file", "--allow-origin", "--allow-port", "--allow-host"},
           OptionRule::Kind::kNeeds,
           {"--serve"},
           [](std::string_view option, std::string_view) {
             // The first argument is the option that lacks its partner: --token-file alone gives
             // "--token-file goes with --serve".
             return Translated("{1} goes with --serve", option);
           }},
          {{"--serve"},
           OptionRule::Kind::kExcludes,
           {"FILE", "--port", "--spacing", "--encoding", "--preview", "--width", "--list-ports",
            "--status"},
           [](std::string_view, std::string_view option) {
             // Here the second argument is the one named, since the first can only be --serve:
             // with --port it reads "--serve takes no --port".
             return Translated("--serve takes no {1}: each request brings its own", option);
           }}};
}

}  // namespace kestrava
