// The two callsign checks: ValidCall for stations and users (every spot's two calls, the
// call typed at log-in, PC41, announcements, mail, the user files, the grid database) and
// ValidClusterCall for nodes. Both only answer; the callers send any refusal text.
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "link/link.h"
#include "link/record_fields.h"

namespace qz::link {

namespace {

// Every bit of the option word less bit 0x1, which marks a call taken as typed.
constexpr std::uint32_t kKeepFlagsOnRewrite = 0x3FFFFFFF & ~std::uint32_t{0x1};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void UpperInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}

// A callsign becomes part of file names (the user's data file, logs). A special call
// skips the shape rules, but never holds what could name another folder or break a line.
bool SafeInFileName(std::string_view call) {
  for (const char c : call) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 33 || code == 127 || c == '\\' || c == '.' || c == ':') return false;
  }
  return true;
}

// The shape rules of a station's call (letters, digits, "/" and one SSID).
bool ShapeOk(std::string_view t) {
  const std::size_t n = t.size();
  if (n < 3 || t.front() < '1' || t.back() < '0') return false;
  const bool hasSlashOrDash =
      t.find('/') != std::string_view::npos || t.find('-') != std::string_view::npos;
  bool letter = false, nonLetter = false, digit = false, dash = false;
  int leadingLetters = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t pos = i + 1;  // counted from 1, as the rules are written
    const char c = t[i];
    if (IsUpper(c)) {
      letter = true;
      if (!nonLetter && ++leadingLetters > 2) return false;
    } else {
      nonLetter = true;
    }
    if (pos == 2 && !letter) return false;
    if (pos >= 2 && IsDigit(c)) {
      digit = true;
      if (pos == n && !hasSlashOrDash) return false;
    }
    if (!IsDigit(c) && !IsUpper(c) && c != '/') {
      if (c != '-') return false;
      if (dash) return false;
      dash = true;
      const std::size_t at = n >= 4 ? t.find('-', 3) : std::string_view::npos;
      if (at == std::string_view::npos || at + 1 >= n) return false;
      const std::string_view ssid = t.substr(at + 1);
      if (ssid.size() > 2 || !core::AllDigits(ssid)) return false;
    }
  }
  return digit && letter;
}

}  // namespace

bool Link::ValidCall(std::string& call, bool check) {
  return CheckCall(call, check ? CallCheck::Login : CallCheck::Plain);
}

bool Link::PeersTakeLoginCall(std::string call) { return CheckCall(call, CallCheck::PeerLogin); }

bool Link::IsCallAsWritten(std::string_view call) {
  std::string checked(call);
  return CheckCall(checked, CallCheck::PeerLogin) && checked == call;
}

bool Link::CheckCall(std::string& call, CallCheck kind) {
  int step = 2;
  const bool check = kind != CallCheck::Plain;
  // A call checked as another node would check it touches no stream, queue, list or log here.
  const bool here = kind != CallCheck::PeerLogin;
  const auto refuse = [this, here] {
    if (here) node_.ui.RefreshAllStatLabels();
    return false;
  };
  return core::Trap(
      node_.core.errors, "ValidCall", false,
      [&]() -> bool {
        if (call.empty()) return refuse();
        const std::string asReceived = call;
        step = 3;
        UpperInPlace(call);
        step = 10;
        if (call.front() == 'Q' || static_cast<unsigned char>(call.front()) < '1') {
          if (here) {
            geo::LookupSlotData& slot = node_.geo.lookup.Slot();
            slot.NotResolved = true;
            slot.LastCall = call;
          }
          return refuse();
        }
        if (check) {
          if (call.size() > 30) return false;
          if (call.find("/Q") != std::string::npos) return false;
          if (call == "N0CALL") return false;
          if (call.starts_with("ECHO")) {
            if (here) DisconnectQueueAdd(CurrentStream, 0);
            return refuse();
          }
          if (here && IsLockedOutStream(call)) return true;
        }
        step = 20;
        for (;;) {
          if (call.find(' ') != std::string::npos) {
            call = std::string(TrimBlanks(call));
            if (call.find(' ') != std::string::npos) return refuse();
          }
          if (call.empty()) return false;
          if (call.back() != '\n' && call.back() != '\r') break;
          call.pop_back();
        }
        step = 25;
        if (check && here && call == node_.settings.ClusterCall) return refuse();
        step = 28;
        if (call.find('/') != std::string::npos) {
          if (call.starts_with("SHOW/") || call.starts_with("SH/")) {
            if (!check) return refuse();
            if (!here) return false;  // a dialling node is never the console's stream 0
            if (CurrentStream != 0) {
              DisconnectQueueAdd(CurrentStream, 0);
              return refuse();
            }
          } else if (check) {
            const core::StringArray parts = SplitFields(core::RemoveSsid(call), '/');
            if (parts.size() == 2 && parts[0].size() > 3 && parts[1].size() > 3) {
              geo::Lookup& lookup = node_.geo.lookup;
              lookup.NewLookUpCallsign(parts[0], 2);
              const std::string first = lookup.Slot().OriginPrefix;
              lookup.NewLookUpCallsign(parts[1], 2);
              const std::string second = lookup.Slot().OriginPrefix;
              if (!first.empty() && first == second) {
                if (!here) return false;
                node_.users.lists.LogRejected("Bad UserCallsign = " + call,
                                              node_.utc.LocalDateTimeText() + " ", 0, "");
                return refuse();
              }
            }
          }
        }
        step = 30;
        if (node_.users.lists.IsSpecialCall(call)) {
          if (!SafeInFileName(call)) return refuse();
          if (here) LastCallSpecial = true;
          return true;
        }
        if (here) LastCallSpecial = false;
        step = 40;
        if (!ShapeOk(call)) return refuse();
        step = 61;
        if (here && call != asReceived && CurrentStream >= 0 && CurrentStream <= MaxStream()) {
          StreamTable[static_cast<std::size_t>(CurrentStream)].UserFlags &= kKeepFlagsOnRewrite;
        }
        return true;
      },
      // The call is a remote station's text: the log line names its length only.
      [&](const std::exception& e) {
        return " Callsign of " + std::to_string(call.size()) + " bytes " + std::to_string(step) +
               " " + core::Describe(e) + " " + std::to_string(CurrentStream);
      });
}

bool Link::ValidClusterCall(std::string_view call, std::string_view context) {
  std::string base;
  return core::Trap(
      node_.core.errors, "ValidClusterCall", false,
      [&]() -> bool {
        if (call.size() == LastValidNodeCall.size() && !call.empty() &&
            call.front() == LastValidNodeCall.front() && call == LastValidNodeCall) {
          return true;
        }
        if (call.size() >= 10) return false;
        const std::size_t dash = call.find('-');
        base = std::string(call.substr(0, dash));
        if (dash != std::string_view::npos) {
          const std::string_view ssid = call.substr(dash + 1);
          if (base.size() < 4 || base.size() > 7) return false;
          if (ssid.empty() || ssid.size() >= 3 || !core::AllDigits(ssid)) return false;
          if (ssid.size() == 2 && (ssid[0] - '0') * 10 + (ssid[1] - '0') <= 9) return false;
        }
        bool ok = base.size() >= 4 && base.front() >= '1' && base.back() >= '0' &&
                  (IsUpper(base[0]) || IsUpper(base[1]));
        bool letter = false, digit = false;
        for (std::size_t i = 0; ok && i < base.size(); ++i) {
          const char c = base[i];
          if (!IsUpper(c) && !IsDigit(c) && c != '/') ok = false;
          if (IsUpper(c)) letter = true;
          if (i >= 1 && IsDigit(c)) digit = true;
        }
        if (ok && letter && digit) {
          LastValidNodeCall = std::string(call);
          return true;
        }
        if (base == "RBN" || base == "FT8" || context == "HomeNode") return false;
        // The base comes from a remote node: the line names it by its size only.
        const std::string& own =
            CurrentStream >= 0 && CurrentStream <= MaxStream()
                ? StreamTable[static_cast<std::size_t>(CurrentStream)].Callsign
                : std::string();
        node_.core.errors.ErrorHandler("ValidClusterCall", "Bad Callsign of " + core::InputSize(base) + " " + own);
        return false;
      },
      [&](const std::exception&) { return " Callsign of " + std::to_string(base.size()) + " bytes"; });
}

}  // namespace qz::link
