/*
 * Small helpers for the mail code: text and prompts go out through the node's link, time and date
 * come from its clock, and calls and bulletin addresses are checked against link and settings.
 */
#include "mail/mail.h"

#include <chrono>

#include "app/node.h"
#include "core/dates.h"

namespace qz::mail {

Mail::Mail(Node& node) : node_(node) {}

void Mail::Reply(std::string_view text) { node_.link.SendToStream(text); }

void Mail::Prompt() { node_.link.UserPrompt(); }

std::string Mail::TimeNow() const {
  const auto now = node_.clock.Now();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // The second modulo keeps this within 0 to 86399 even before 1970: -60 seconds gives 86340,
  // hence 2359Z.
  const long long ofDay = ((secs % 86400) + 86400) % 86400;
  const int h = static_cast<int>(ofDay / 3600), m = static_cast<int>(ofDay % 3600 / 60);
  std::string t;
  t.push_back(static_cast<char>('0' + h / 10));
  t.push_back(static_cast<char>('0' + h % 10));
  t.push_back(static_cast<char>('0' + m / 10));
  t.push_back(static_cast<char>('0' + m % 10));
  t.push_back('Z');
  return t;
}

std::string Mail::DateNow() const { return core::EnglishDateOf(node_.clock.Now()); }

bool Mail::IsValidCall(std::string_view call) {
  if (call.empty()) return false;
  // Checked in upper case, g0abc as G0ABC; the caller's own text stays as typed.
  std::string copy = core::UpperAscii(call);
  return node_.link.ValidCall(copy, false);
}

bool Mail::IsBulletinAddress(std::string_view to) const {
  // Matches whole entries, case included; a PC28 addressee was upper-cased before it gets here.
  for (const std::string& address : node_.settings.BullAddress.Entries()) {
    if (address == to) return true;
  }
  return false;
}

}  // namespace qz::mail
