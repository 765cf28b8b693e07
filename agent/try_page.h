#pragma once

#include <string_view>

namespace kestrava {

// The page at / for trying the agent by hand: it asks for the token, which it keeps only while
// the tab is open, and sends what it is given as a web till would.
inline constexpr std::string_view kTryPage = R"html(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Kestrava</title>
<style>
body { font-family: sans-serif; max-width: 40em; margin: 2em auto; }
label { display: block; margin-top: 0.8em; }
input, textarea { font: inherit; width: 100%; box-sizing: border-box; }
#outcome { white-space: pre-wrap; margin-top: 1em; }
</style>
</head>
<body>
<h1>Kestrava</h1>
<label>Token <input id="token" type="password" autocomplete="off"></label>
<label>Port <input id="port" value="LPT1"></label>
<label>Spacing <input id="spacing" value="2"></label>
<label>Text <textarea id="text" rows="10"></textarea></label>
<p><button id="print" type="button">Print</button></p>
<div id="outcome"></div>
<p><img id="preview" alt="" hidden></p>
<script>
const token = document.getElementById('token');
token.value = sessionStorage.getItem('kestrava-token') || '';
token.addEventListener('change', () => sessionStorage.setItem('kestrava-token', token.value));
const preview = document.getElementById('preview');
preview.addEventListener('load', () => { preview.hidden = false; });

// Shows the receipt as the printer would print it, where the agent can draw it.
async function showPreview(headers, body) {
  const response = await fetch('/preview', {method: 'POST', headers, body});
  if (!response.ok || response.headers.get('Content-Type') !== 'image/png') {
    preview.hidden = true;
    return;
  }
  if (preview.src) URL.revokeObjectURL(preview.src);
  preview.src = URL.createObjectURL(await response.blob());
}

document.getElementById('print').addEventListener('click', async () => {
  const shown = document.getElementById('outcome');
  shown.textContent = '…';
  const headers = {'Authorization': 'Bearer ' + token.value, 'Content-Type': 'application/json'};
  const body = JSON.stringify({
    text: document.getElementById('text').value,
    port: document.getElementById('port').value,
    spacing: document.getElementById('spacing').value,
  });
  try {
    await showPreview(headers, body);
    const response = await fetch('/print', {method: 'POST', headers, body});
    const answer = await response.json();
    shown.textContent = answer.error !== undefined ? answer.error :
        [answer.outcome, answer.notice, answer.detail].concat(answer.warnings)
            .filter((part) => part).join('\n');
    shown.dataset.outcome = answer.outcome || 'refused';
  } catch (error) {
    shown.textContent = String(error);
    shown.dataset.outcome = 'failed';
  }
});
</script>
</body>
</html>
)html";

}  // namespace kestrava
