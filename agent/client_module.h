#pragma once

#include <cstdint>
#include <string_view>

namespace kestrava {

// The module a till's page imports from the agent to print: it names each receipt, so that a
// retry after a failed connection prints it once, and asks again as a till should.
//   import {printReceipt} from 'http://127.0.0.1:19146/kestrava.js';
//   const answer = await printReceipt(text, {port: 'LPT1', spacing: '2', token});
inline constexpr std::string_view kClientModule = R"js(// Kestrava's print agent, for a till's page.
const agent = new URL('/', import.meta.url);

// A name for one receipt, the same for every try of it.
function newId() {
  if (crypto.randomUUID) return crypto.randomUUID();
  return Array.from(crypto.getRandomValues(new Uint8Array(16)),
                    (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Prints `text` (lines separated by \n) and returns the agent's answer: {outcome, notice,
// caption, detail, warnings}, with repeated: true where an earlier try had printed it, or
// {error} where the agent refused the request. A connection that fails is tried again with the
// same id, so the receipt prints once; after the last try the failure is thrown.
export async function printReceipt(text, {port, spacing, token, tries = 4} = {}) {
  const body = {text, id: newId()};
  if (port !== undefined) body.port = String(port);
  if (spacing !== undefined) body.spacing = String(spacing);
  let failure;
  for (let attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) await pause(250 * 2 ** attempt);
    try {
      const response = await fetch(new URL('print', agent), {
        method: 'POST',
        headers: {'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json'},
        body: JSON.stringify(body),
      });
      return await response.json();
    } catch (error) {
      failure = error;
    }
  }
  throw failure;
}
)js";

namespace client_module_detail {

// FNV-1a of the module's text, which tells one build's module from another's.
constexpr std::uint64_t Fingerprint(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

constexpr auto Tag() {
  struct {
    char text[19] = {};
  } tag;
  const std::uint64_t hash = Fingerprint(kClientModule);
  tag.text[0] = '"';
  for (int i = 0; i < 16; ++i) tag.text[1 + i] = "0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xF];
  tag.text[17] = '"';
  return tag;
}

inline constexpr auto kTag = Tag();

}  // namespace client_module_detail

// The module's entity tag, for a browser that asks whether its copy is still the one served.
inline constexpr std::string_view kClientModuleTag{client_module_detail::kTag.text, 18};

}  // namespace kestrava
