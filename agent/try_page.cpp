/*
 * Builds the trial page from one HTML template. TryPage copies the template, fills its {{field}}
 * markers one after another through Replace, and returns the result. Labels and the default
 * spacing pass through Escaped first, while the script gets its texts as one JSON object, since
 * script data follows other quoting rules than HTML. In the browser, the script sends the typed
 * token as a Bearer header with its requests to /ports, /status, /print and /preview.
 */
#include "agent/try_page.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "i18n/translation.h"
#include "print/defaults.h"
#include "system/names.h"

namespace kestrava {
namespace {

// A new {{field}} marker needs its own Replace call in TryPage, or it stays in the page as it is.
// In the script, each click takes the next number from `click`. If click 1's picture arrives after
// click 2, `mine` is 1 and `click` is 2, so the picture is dropped and its object URL revoked.
// Printing and drawing may end in either order: each sets its flag in `state` and calls show(),
// which unhides the picture once both are set.
constexpr std::string_view kPage = R"html(<!DOCTYPE html>
<html{{lang}}>
<head>
<meta charset="utf-8">
<title>Kestrava</title>
<style>
body { font-family: sans-serif; max-width: 40em; margin: 2em auto; padding: 0 1em; }
label { display: block; margin-top: 0.8em; }
input, textarea { font: inherit; width: 100%; box-sizing: border-box; }
#outcome { white-space: pre-wrap; margin-top: 1em; }
#preview { max-width: 100%; height: auto; }
</style>
</head>
<body>
<h1>Kestrava</h1>
<label>{{token}} <input id="token" type="password" autocomplete="off"></label>
<label>{{port}} <input id="port" list="ports" autocomplete="off"></label>
<datalist id="ports"></datalist>
<label>{{spacing}} <input id="spacing" value="{{default_spacing}}"></label>
<label>{{text}} <textarea id="text" rows="10"></textarea></label>
<p><button id="print" type="button">{{print}}</button></p>
<div id="outcome"></div>
<p><img id="preview" alt="{{preview}}" hidden></p>
<script>
const words = {{words}};
const token = document.getElementById('token');
const port = document.getElementById('port');
port.value = words.defaultPort;
token.value = sessionStorage.getItem('kestrava-token') || '';
const preview = document.getElementById('preview');
const headers = () => ({'Authorization': 'Bearer ' + token.value,
                        'Content-Type': 'application/json'});

// Offers the ports the agent prints on, each with its state as the agent sees it now.
async function listPorts() {
  const list = document.getElementById('ports');
  list.replaceChildren();
  if (!token.value) return;
  const response = await fetch('/ports', {headers: headers()});
  if (!response.ok) return;
  for (const {name, description} of (await response.json()).ports) {
    const option = document.createElement('option');
    option.value = name;
    option.label = name + ' — ' + description;
    list.append(option);
    fetch('/status?port=' + encodeURIComponent(name), {headers: headers()})
      .then((answer) => answer.json())
      .then((status) => { option.label = name + ' — ' + description + ' (' + status.state + ')'; })
      .catch(() => {});
  }
}
token.addEventListener('change', () => {
  sessionStorage.setItem('kestrava-token', token.value);
  listPorts();
});
listPorts();

// Says how a pass ended as the window would: nothing but the notice, under its caption.
function said(answer) {
  if (answer.error !== undefined) return answer.error;
  const lines = answer.outcome === 'printed' ? [words.printed]
      : [answer.caption ? answer.caption + ': ' + answer.notice : answer.notice, answer.detail];
  return lines.concat(answer.warnings).filter((line) => line).join('\n');
}

let click = 0;
document.getElementById('print').addEventListener('click', async () => {
  const mine = ++click;
  // The picture is shown once it is drawn and the receipt printed, and only for the last click.
  const state = {printed: false, drawn: false};
  const show = () => { preview.hidden = !(mine === click && state.printed && state.drawn); };
  const shown = document.getElementById('outcome');
  shown.textContent = '…';
  delete shown.dataset.outcome;
  preview.hidden = true;
  const body = JSON.stringify({
    text: document.getElementById('text').value,
    port: port.value,
    spacing: document.getElementById('spacing').value,
  });
  // Printing waits for nothing; the picture comes when it is drawn.
  const printing = fetch('/print', {method: 'POST', headers: headers(), body});
  fetch('/preview', {method: 'POST', headers: headers(), body}).then(async (response) => {
    if (!response.ok || response.headers.get('Content-Type') !== 'image/png') return;
    const picture = URL.createObjectURL(await response.blob());
    if (mine !== click) return URL.revokeObjectURL(picture);
    if (preview.src) URL.revokeObjectURL(preview.src);
    preview.onload = () => { state.drawn = true; show(); };
    preview.src = picture;
  }).catch(() => {});
  try {
    const answer = await (await printing).json();
    state.printed = answer.outcome === 'printed';
    shown.textContent = said(answer);
    shown.dataset.outcome = answer.outcome || 'refused';
  } catch (error) {
    shown.textContent = String(error);
    shown.dataset.outcome = 'failed';
  }
  show();
});
</script>
</body>
</html>
)html";

// Returns `text` fit to stand in HTML, as an attribute's value or as text.
std::string Escaped(std::string_view text) {
  // One pass over the input, so the & of an entity just written is not escaped again: "a<b"
  // becomes "a&lt;b". A single quote stays as it is, so in an attribute the value must stand
  // between double quotes.
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The search goes on behind the inserted value, so a value that holds its own marker cannot be
// replaced without end. The braces are part of the marker: "spacing" looks for {{spacing}} and
// leaves {{default_spacing}} alone.
void Replace(std::string& page, std::string_view field, const std::string& value) {
  const std::string marker = "{{" + std::string(field) + "}}";
  for (std::size_t at = page.find(marker); at != std::string::npos;
       at = page.find(marker, at + value.size())) {
    page.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string TryPage() {
  std::string page(kPage);
  const Language language = ThreadsLanguage();
  // The value brings its own leading space, because the marker directly follows the tag's name;
  // for a language other than these two the tag is left bare.
  Replace(page, "lang",
          language == Language::kChinese   ? " lang=\"zh-CN\""
          : language == Language::kEnglish ? " lang=\"en\""
                                           : "");
  Replace(page, "token", Escaped(Translated("Token")));
  Replace(page, "port", Escaped(Translated("Port")));
  Replace(page, "spacing", Escaped(Translated("Line spacing (dots)")));
  Replace(page, "text", Escaped(Translated("Receipt text")));
  Replace(page, "print", Escaped(Translated("Print")));
  Replace(page, "preview", Escaped(Translated("The receipt as the printer would print it")));
  Replace(page, "default_spacing", Escaped(kDefaultSpacingText));
  // As a script's data: no "<" that could end the script early.
  std::string words = nlohmann::json{{"defaultPort", std::string(kDefaultPortName)},
                                     {"printed", Translated("The receipt was printed.")}}
                          .dump();
  for (std::size_t at = words.find('<'); at != std::string::npos; at = words.find('<', at)) {
    words.replace(at, 1, "\\u003c");
  }
  // Not passed through Escaped: a browser decodes no entities inside a script, and &quot; would
  // break the object. Coming last, these texts are not searched for markers by a later Replace.
  Replace(page, "words", words);
  return page;
}

}  // namespace kestrava
