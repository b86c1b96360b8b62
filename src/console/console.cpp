/*
 * Shows the node's windows in browser pages and plays the pages' input back into them. Start
 * settles the token, binds the port and sets Send, which the pushes need. Received applies one
 * message to a form and asks for a push at the end of the loop's turn; a timer pushes as well
 * while consoles are open. Push paints the visible forms once, updates their versioned pictures,
 * and then sends each session only what differs from its record of what the page holds. Focus and
 * main window size are kept per session, so several consoles can work side by side.
 */
#include "console/console.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "app/node.h"
#include "console/server.h"
#include "core/reporter.h"

namespace qz::console {

namespace {

using nlohmann::json;

// A generated token is written in hex, so 32 bytes become 64 characters. The same 64 is the
// shortest stored token that ReadOrMakeToken accepts.
constexpr std::size_t kTokenBytes = 32;
// The longest token served. It rides in the console's cookie, which a browser drops once
// its name and value pass 4,096 bytes, and a page load carries it twice (address and
// cookie) beside the cookie of another node's console open in the same browser, all within
// the 8 KB the server takes for a request's head.
constexpr std::size_t kTokenMax = 1024;
// What may follow the token in its file: line ends, blanks and blank lines, which are
// trimmed (an editor may leave a few).
constexpr std::size_t kTokenTrail = 64 * 1024;
// A selection start or length past any text: the form clamps it to the text's end.
constexpr int kThroughTheEnd = 1 << 30;

// The files of the page, by the path the page asks for.
struct WwwFile {
  std::string_view path;
  std::string_view file;
  std::string_view contentType;
};
// A request is matched against these paths as a whole and the file name comes from the row, so
// text from the address never becomes part of a file path.
constexpr WwwFile kWwwFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/console.js", "console.js", "text/javascript; charset=utf-8"},
    {"/console.css", "console.css", "text/css; charset=utf-8"},
};

// Without a question mark find gives npos and substr keeps the whole target; "/?token=ab" gives
// "/".
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// The value of one key of the address's query, still percent-encoded (a token needs none).
std::string_view QueryValue(std::string_view target, std::string_view key) {
  // The first pair with the key wins, and a pair without "=" is passed over. A missing key and an
  // empty value both come back empty, so callers cannot tell them apart. The result is a view into
  // the target and lives no longer than it.
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// Pairs are parted by semicolons, usually with a blank after each, hence the trimming. The name
// must match in full, so a cookie for port 80 is not taken for one of port 8080.
std::string_view CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

// An empty token matches nothing, which covers the time before Start has set one. The lengths must
// be equal before sodium_memcmp, as it reads that many bytes from both sides; its running time
// does not depend on where they differ.
bool SameToken(std::string_view given, const std::string& token) {
  if (token.empty() || given.size() != token.size()) return false;
  return sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

// A file that cannot be opened and an empty one both give an empty string, and Get answers both as
// not found.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Any word other than Yes or No counts as Ok, including one the page made up.
ui::MsgAnswer AnswerOf(std::string_view word) {
  if (word == "Yes") return ui::MsgAnswer::Yes;
  if (word == "No") return ui::MsgAnswer::No;
  return ui::MsgAnswer::Ok;
}

std::string_view AnswerName(ui::MsgAnswer a) {
  switch (a) {
    case ui::MsgAnswer::Yes: return "Yes";
    case ui::MsgAnswer::No: return "No";
    case ui::MsgAnswer::Ok: return "Ok";
  }
  return "Ok";
}

// Titles and texts are turned into UTF-8 first, because the JSON library throws when it dumps a
// string that is not valid UTF-8.
std::string QuestionsJson(const std::vector<ui::Question>& questions) {
  json list = json::array();
  for (const ui::Question& q : questions) {
    json buttons = json::array();
    if (q.Buttons == ui::MsgButtons::YesNo) {
      buttons = {"Yes", "No"};
    } else {
      buttons = {"Ok"};
    }
    list.push_back({{"id", q.Id},
                    {"title", Cp1252ToUtf8(q.Title)},
                    {"text", Cp1252ToUtf8(q.Text)},
                    {"buttons", buttons},
                    {"icon", q.Icon == ui::MsgIcon::Question ? "question" : q.Icon == ui::MsgIcon::Information ? "information" : ""},
                    {"default", AnswerName(q.DefaultAnswer)}});
  }
  return list.dump();
}

// Each run goes out as a pair of length and colour with no start position, so the page depends on
// the order being kept.
json RunsJson(const std::vector<ui::RichText::Run>& runs) {
  json out = json::array();
  for (const auto& run : runs) out.push_back({run.length, CssColour(run.colour)});
  return out;
}

}  // namespace

// Only hooks up the timers and the node's request to open a page; no port is bound until Start.
Console::Console(Node& node)
    : node_(node), pushTimer_(node.loop, kPushIntervalMs, false), bindRetry_(node.loop, kBindRetryMs, false) {
  pushTimer_.OnTick([this] { Push(); });
  bindRetry_.OnTick([this] {
    // Switched off first, so that each tick makes one attempt. Start switches it on again only if
    // the port is still taken.
    bindRetry_.Enabled(false);
    Start();
  });
  node_.ui.OnShellOpen = [this](const std::string& address) {
    // Only web pages: the page opens them in a new tab of the sysop's browser.
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) return;
    const std::string message = json{{"type", "open"}, {"url", Cp1252ToUtf8(address)}}.dump();
    // A page asked for while no console is open (the start-up's, before the sysop has
    // opened the console) waits for the first console that opens.
    if (sessions_.empty()) {
      // Past the limit new pages are dropped and the earliest ones kept.
      if (waitingPages_.size() < kWaitingPagesMax) waitingPages_.push_back(message);
      return;
    }
    for (const auto& [id, session] : sessions_) {
      if (Send) Send(id, message);
    }
  };
}

Console::~Console() {
  // A push queued by PushSoon may still be waiting in the loop. Its weak pointer expires here, so
  // it returns without touching this object.
  alive_.reset();
  // The hook captures this object and belongs to the node's ui, so it must not stay behind.
  node_.ui.OnShellOpen = nullptr;
  Stop();
}

std::filesystem::path Console::TokenPath() const { return node_.home / "data" / "console.token"; }

std::filesystem::path Console::WwwFolder() const {
  // Beside the program when installed, else the source tree it was built from.
  std::error_code ec;
  // The link names the running program whatever the working directory is, so the pages are found
  // from wherever the node was started.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = exe.parent_path() / "www";
    // Looks for index.html rather than for the folder alone, so an unrelated or empty www beside
    // the program does not hide the fallback.
    if (std::filesystem::is_regular_file(beside / "index.html", ec)) return beside;
  }
  return QZ_CONSOLE_PAGES;
}

// Leaves token_ set or throws. A stored token that passes the checks is kept, so the sysop's
// address survives a restart; otherwise a new one is made and written. A file that is simply
// absent, or empty, is replaced without a warning, while the other refusals are reported first.
void Console::ReadOrMakeToken() {
  const std::filesystem::path path = TokenPath();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Read no further than a token that serves and its line end: a link to a device, or a
  // file of megabytes, is refused unread.
  std::error_code readError;
  // The limit is 1,024 plus 65,536, or 66,560 bytes. A longer file comes back as file_too_large,
  // while a token of 1,100 characters is read and then refused by its length below.
  std::string stored = node_.core.files.ReadFile(path, readError, kTokenMax + kTokenTrail);
  while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r' || stored.back() == ' ' ||
                             stored.back() == '\t'))
    stored.pop_back();
  // The token stands in the console's address as it is: a character that would have to be
  // escaped there (a blank, say) makes a token that no address carries.
  const bool plain = std::all_of(stored.begin(), stored.end(), [](unsigned char c) {
    // These are the characters a URL may carry unescaped. The parameter is unsigned because
    // isalnum is undefined for negative values. An empty text passes this test, which is why the
    // branches below also ask for a text that is not empty.
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
  });
  // A token of the sysop's own that cannot serve would otherwise vanish without a word,
  // and with it the address he kept.
  const auto tell = [&](const std::string& what) {
    const std::string text = "data/console.token " + what;
    node_.core.errors.ErrorHandler("Console token", text);
    if (node_.startup.OnWarning) node_.startup.OnWarning(text);
  };
  const std::string replaced = ": a new random token replaces it";
  if (readError == std::errc::file_too_large) {
    tell("holds more than " + std::to_string(kTokenMax) + " characters" + replaced);
  } else if (readError == std::errc::no_such_file_or_directory && std::filesystem::is_symlink(path, ec)) {
    // A link whose target is gone gives the same error as no file at all. is_symlink looks at the
    // link itself and so tells the two apart.
    tell("is a link to nothing" + replaced);
  } else if (readError && readError != std::errc::no_such_file_or_directory) {
    tell("cannot be read (" + readError.message() + ")" + replaced);
  } else if (!stored.empty() && !plain) {
    tell("holds a character other than letters, digits and - . _ ~" + replaced);
  } else if (!stored.empty() && (stored.size() < 2 * kTokenBytes || stored.size() > kTokenMax)) {
    // Both ends are allowed: 64 and 1,024 characters serve, 63 and 1,025 do not.
    tell("holds " + std::to_string(stored.size()) + " characters, " +
         (stored.size() < 2 * kTokenBytes ? "fewer than " + std::to_string(2 * kTokenBytes)
                                          : "more than " + std::to_string(kTokenMax)) +
         replaced);
  } else if (!stored.empty()) {
    // Whoever made the file, only the node's own user may read it. The mode is set on the
    // file itself, never through a link: a link gives way to a private file of the same
    // token, and whatever it led to keeps its mode.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // The opening refuses a link because of O_NOFOLLOW, leaving fd negative. Asking the descriptor
    // rather than the path makes sure that the file examined is the one whose mode is changed
    // next.
    const bool own = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (own) ::fchmod(fd, S_IRUSR | S_IWUSR);
    if (fd >= 0) ::close(fd);
    if (!own) {
      tell("is a link: a private file of the same token takes its place");
      // Done before token_ is set, since WriteToken throws on failure and a token that could not
      // be stored should not be served.
      WriteToken(path, stored);
    }
    token_ = stored;
    return;
  }
  // Reached when there was no usable token. The hex buffer has 65 places: 64 digits and the
  // closing zero that sodium_bin2hex writes.
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * kTokenBytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  WriteToken(path, hex);
  token_ = hex;
}

// Puts a private file holding the token and a line end in place of whatever stood at the path.
// Throws if the file cannot be created or written in full.
void Console::WriteToken(const std::filesystem::path& path, std::string_view token) {
  std::error_code ec;
  // Removing a link takes away the link and not its target. The error is ignored because a missing
  // file is fine, and if something else stays in the way the exclusive creation below fails.
  std::filesystem::remove(path, ec);
  // O_EXCL refuses a file or link that has appeared since the removal, and the mode given here
  // keeps the file private from its first moment.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
  const std::string text = std::string(token) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
  // Thrown only after the descriptor is closed, so a failed write does not leak it.
  if (!written) throw std::runtime_error("cannot write " + path.string());
}

// May be called again at any time: it returns true at once when the server is up, and the retry
// timer relies on it to try afresh. On a taken port it returns false with server_ still empty and
// the timer running.
bool Console::Start() {
  if (server_) return true;
  return core::Trap(
      node_.core.errors, "Console Start", false,
      [&] {
        // A negative result is the failure; 1 only means that the library was started already, as
        // happens on a retry.
        if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
        ReadOrMakeToken();
        // Kept in a local until the port is bound, because a set server_ means running to the rest
        // of the class and would make the next Start return early.
        auto server = std::make_unique<Server>(node_.loop, *this);
        const int setting = node_.settings.ConsolePort;
        // Checked before the cast to 16 bits, which would otherwise turn 70000 into port 4464
        // without a word.
        if (setting < 0 || setting > 65535) throw std::out_of_range("Console Port " + std::to_string(setting));
        const std::uint16_t bound = server->Listen(static_cast<std::uint16_t>(setting));
        if (bound == 0) {
          // The retries come back here every few seconds, so the flag lets only the first failure
          // be reported.
          if (!std::exchange(toldPortTaken_, true)) {
            const std::string text = "Console Port " + std::to_string(setting) +
                                     " is taken by another program: the console binds it again every " +
                                     std::to_string(kBindRetryMs / 1000) + " s until it is free";
            node_.core.errors.ErrorHandler("Console Start", text);
            if (node_.startup.OnWarning) node_.startup.OnWarning(text);
          }
          bindRetry_.Enabled(true);
          return false;
        }
        // The port Listen reports is used from here on, in the address, the cookie's name and the
        // Host check, so it must be set before Url is called.
        port_ = bound;
        server_ = std::move(server);
        // Send stays set after Stop has dropped the server, so the function checks server_ on each
        // call.
        Send = [this](int session, std::string message) {
          if (server_) server_->Send(session, std::move(message));
        };
        if (!node_.ui.frmCluster.Loaded()) node_.ui.frmCluster.Show();
        std::printf("Console ready: %s\n", Url().c_str());
        // Output to a pipe or file is held in a buffer, and a program waiting for this line would
        // not see it without the flush.
        std::fflush(stdout);
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

// Harmless when nothing runs, and the destructor uses it too. The monitor is told it is unwatched
// only if sessions are still open, since Closed has already said so when the last one went.
void Console::Stop() {
  pushTimer_.Enabled(false);
  bindRetry_.Enabled(false);
  if (server_) server_->Stop();
  server_.reset();
  if (!sessions_.empty()) node_.ui.MonitorWatched(false);
  sessions_.clear();
}

std::size_t Console::Connections() const { return server_ ? server_->Connections() : 0; }

std::size_t Console::Waiting() const { return server_ ? server_->Waiting() : 0; }

void Console::AcceptFailed(const std::string& reason) {
  node_.core.errors.ErrorHandler("Console accept ", reason);
}

// Meaningful only after Start has succeeded, as port_ and token_ are filled in there.
std::string Console::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_; }

// Browsers share cookies between the ports of one host. With the port in the name, two nodes on
// the same machine do not overwrite each other's cookie.
std::string Console::CookieName() const { return "qz_console_token_" + std::to_string(port_); }

// Three tests in a row: the Host must be this machine and port, an Origin if given must be this
// console's own, and the token must arrive in the address, the cookie or the authorization header.
// Before Start has set token and port everything is refused.
bool Console::Allowed(const RequestInfo& request) const {
  if (token_.empty() || port_ == 0) return false;
  const std::string port = std::to_string(port_);
  // The Host header defends against a page elsewhere rebinding its name to this address.
  if (request.host != "127.0.0.1:" + port && request.host != "localhost:" + port) return false;
  // A missing Origin is let through because browsers leave it out of an ordinary page load.
  if (!request.origin.empty() && request.origin != "http://127.0.0.1:" + port &&
      request.origin != "http://localhost:" + port) {
    return false;
  }
  // A wrong token in the address does not end the matter; a valid cookie or header still admits
  // the request.
  if (SameToken(QueryValue(request.target, "token"), token_)) return true;
  if (SameToken(CookieValue(request.cookie, CookieName()), token_)) return true;
  std::string_view auth = request.authorization;
  // The prefix with its blank is 7 characters long, and what follows must be the token exactly.
  if (auth.rfind("Bearer ", 0) == 0 && SameToken(auth.substr(7), token_)) return true;
  return false;
}

std::optional<Page> Console::Get(std::string_view target) const {
  const std::string_view path = PathOf(target);
  for (const WwwFile& f : kWwwFiles) {
    if (f.path != path) continue;
    Page page;
    page.contentType = f.contentType;
    page.body = ReadWhole(WwwFolder() / f.file);
    if (page.body.empty()) return std::nullopt;
    // Only notes that the address carried a token, so that later requests can bring it as a
    // cookie. Comparing it is the work of Allowed.
    page.setTokenCookie = !QueryValue(target, "token").empty();
    return page;
  }
  return std::nullopt;
}

// The new record is blank, so the push below sends every open window whole. The session must be
// entered before that push, which does nothing while there are no sessions.
void Console::Opened(int session) {
  sessions_[session] = Session{};
  pushTimer_.Enabled(true);
  // What the monitor said while no console showed it comes first.
  node_.ui.MonitorWatched(true);
  Push();
  std::vector<std::string> pages;
  // Swapped out before sending, so each waiting page goes to this console alone and not again to
  // the next one.
  pages.swap(waitingPages_);
  for (const std::string& message : pages) {
    if (Send) Send(session, message);
  }
}

void Console::Closed(int session) {
  sessions_.erase(session);
  // With the last console gone there is nobody to paint for, so the timer stops until Opened
  // starts it.
  if (sessions_.empty()) {
    pushTimer_.Enabled(false);
    node_.ui.MonitorWatched(false);
  }
}

ui::Form* Console::FindForm(std::string_view name) {
  for (ui::Form* form : node_.ui.Forms()) {
    if (form->Name == name) return form;
  }
  return nullptr;
}

// Applies one message from a page. The windows' focus is noted before and compared after, so that
// one sysop's click does not move the caret in another's console. Messages that are malformed or
// meant for a closed window change no form but still count as received.
void Console::Received(int session, std::string_view message) {
  const auto it = sessions_.find(session);
  if (it == sessions_.end()) return;
  // Counted before anything can fail, because PushTo reports this number and the page uses it to
  // learn which of its keys the node has seen.
  ++it->second.received;
  std::vector<ui::Form*> open;
  for (ui::Form* form : node_.ui.Forms()) {
    if (form->Visible()) open.push_back(form);
  }
  // Comes before the focus is noted, so that moves the node made by itself since the last message
  // are not mistaken for this sysop's doing.
  FollowNodeFocus(open);
  std::vector<std::pair<ui::Form*, std::string>> before;
  for (ui::Form* form : open) before.emplace_back(form, form->FocusKey());
  core::TrapVoid(
      node_.core.errors, "Console message",
      [&] {
        // With exceptions switched off a bad text gives a discarded value, which the next line
        // rejects because it is not an object.
        const json m = json::parse(message, nullptr, false);
        if (!m.is_object() || !m.contains("type") || !m["type"].is_string()) return;
        const std::string type = m["type"].get<std::string>();
        if (type == "answer") {
          // Handled before the form lookup, since an answer belongs to a question and names no
          // window.
          node_.ui.AnswerQuestion(m.value("id", 0), AnswerOf(m.value("answer", std::string("Ok"))));
          return;
        }
        ui::Form* form = FindForm(m.value("form", std::string()));
        if (form == nullptr || !form->Visible()) return;
        Session& from = it->second;
        ui::Form& main = node_.ui.frmCluster;
        // The size is kept for this session only. Until the page has sent one it stays 0, which
        // the code takes as unknown.
        if (type == "resize" && form == &main) {
          from.width = std::max(m.value("width", 0), 0);
          from.height = std::max(m.value("height", 0), 0);
        }
        // The main window takes the size of the console the sysop works in, so that what he
        // does there is done as he sees it (a page placed beside the tabs he sees, say).
        if (from.width > 0 && (main.Width != from.width || main.Height != from.height)) {
          main.UserResize(from.width, from.height);
        }
        if (type == "move") return form->UserMove(m.value("left", form->Left), m.value("top", form->Top));
        if (type == "resize") return form->UserResize(m.value("width", form->Width), m.value("height", form->Height));
        if (type == "minimise") return form->UserMinimise(m.value("on", false));
        if (type == "close") return form->UserClose();
        const std::string key = m.value("key", std::string());
        // An empty key takes the focus off the controls. It has to be dealt with before the
        // lookup, which would find no control and drop the message.
        if (type == "focus" && key.empty()) return form->UserFocus({});
        ui::Control* c = form->FindKey(key);
        if (c == nullptr) return;
        // Name and index are copied, so they hold even if the event makes the control go away.
        const std::string name = c->Name;
        const int index = c->Index;
        if (type == "click") return form->UserClick(name, index);
        if (type == "dblclick") return form->UserDblClick(name, index);
        if (type == "focus") return form->UserFocus(name, index);
        if (type == "select") return form->UserSelect(name, index, m.value("index", -1));
        if (type == "key") {
          // A key arrives as the character typed; the box sees its cp1252 code.
          const std::string typed = Utf8ToCp1252(m.value("char", std::string()));
          // An explicit code wins. Otherwise a text of one byte gives its value, so the euro sign
          // becomes 128; the unsigned cast keeps such codes from turning negative. Anything else
          // gives 0.
          const int code = m.value("code", typed.size() == 1 ? static_cast<unsigned char>(typed[0]) : 0);
          if (m.contains("selStart")) {
            // Set before the key is played, so that it replaces or follows the text the sysop sees
            // selected.
            form->UserSetSelection(name, index, m.value("selStart", 0), m.value("selLength", 0));
          }
          return form->UserKeyPress(name, index, code);
        }
        if (type == "edit") {
          return form->UserEdit(name, index, Utf8ToCp1252(m.value("text", std::string())), m.value("selStart", 0));
        }
        if (type == "sel") {
          int start = m.value("start", 0);
          int length = m.value("length", 0);
          // The page's text may lag behind the keys it has sent: its end is the box's end.
          if (m.value("toEnd", false)) {
            // A bare caret moves to the end, while a selection keeps its start: start 5 with
            // length 3 stays at 5 and reaches through the end, but start 5 with length 0 goes to
            // the end itself.
            if (length == 0) start = kThroughTheEnd;
            length = kThroughTheEnd;
          }
          return form->UserSetSelection(name, index, start, length);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
  KeepOthersFocus(session, before);
  PushSoon();
}

// A session has an entry of its own only while its focus differs from the window's; otherwise it
// follows the window.
std::string Console::FocusFor(const Session& session, const ui::Form& form) const {
  const auto own = session.focus.find(form.Name);
  return own != session.focus.end() ? own->second : form.FocusKey();
}

// Suppose session 1 moves a window's focus from box A to box B. Session 1 loses any entry of its
// own and follows the window to B, while session 2 gets an entry for A and stays where its sysop
// was typing.
void Console::KeepOthersFocus(int session, const std::vector<std::pair<ui::Form*, std::string>>& before) {
  for (const auto& [form, old] : before) {
    const std::string now = form->FocusKey();
    for (auto& [id, s] : sessions_) {
      if (now != old) {
        if (id == session) {
          s.focus.erase(form->Name);
        } else {
          // try_emplace leaves an existing entry alone, so a console that was already held in
          // another box stays there.
          s.focus.try_emplace(form->Name, old);
        }
      }
      // A console back in the box the window's focus is in follows it again.
      const auto own = s.focus.find(form->Name);
      if (own != s.focus.end() && own->second == now) s.focus.erase(own);
    }
    // Records the focus as this message left it. FollowNodeFocus takes any later difference as a
    // move by the node itself.
    focusLeft_.insert_or_assign(form->Name, now);
  }
}

// Lets a focus move made by the node, not by a page, reach every console. It compares each window
// with the focus recorded in focusLeft_ and on a difference clears the sessions' own entries, so
// they follow again.
void Console::FollowNodeFocus(const std::vector<ui::Form*>& shown) {
  std::erase_if(focusLeft_, [&](const auto& entry) {
    return std::none_of(shown.begin(), shown.end(), [&](const ui::Form* f) { return f->Name == entry.first; });
  });
  for (auto& [id, s] : sessions_) {
    // Runs after the closed windows have left focusLeft_, so an entry does not outlive its window
    // and take hold when a window of that name opens again.
    std::erase_if(s.focus, [&](const auto& entry) { return !focusLeft_.contains(entry.first); });
  }
  for (const ui::Form* form : shown) {
    const auto left = focusLeft_.find(form->Name);
    // A window without a record has had no message since it opened, so no session holds an entry
    // for it.
    if (left == focusLeft_.end() || left->second == form->FocusKey()) continue;
    for (auto& [id, s] : sessions_) s.focus.erase(form->Name);
    left->second = form->FocusKey();
  }
}

// Several messages handled in one turn of the loop cost a single push, made after the last of
// them.
void Console::PushSoon() {
  if (pushAsked_) return;
  pushAsked_ = true;
  node_.loop.AtEndOfTurn([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    // Cleared before the push, so that a request raised while pushing queues another one.
    pushAsked_ = false;
    Push();
  });
}

// The shared work of painting and updating pictures is done once, and the sessions are then only
// compared with the result. Pictures, focus and questions must be up to date before the first
// PushTo.
void Console::Push() {
  if (sessions_.empty() || !Send) return;
  core::TrapVoid(
      node_.core.errors, "Console Push",
      [&] {
        std::vector<ui::Form*> shown;
        for (ui::Form* form : node_.ui.Forms()) {
          if (!form->Visible()) continue;
          form->Paint();
          // Asked a second time because painting may itself hide the form.
          if (form->Visible()) shown.push_back(form);
        }
        std::erase_if(pictures_, [&](const auto& entry) {
          return std::none_of(shown.begin(), shown.end(), [&](const ui::Form* f) { return f->Name == entry.first; });
        });
        for (ui::Form* form : shown) pictures_.try_emplace(form->Name).first->second.Update(*form, serial_, built_);
        FollowNodeFocus(shown);
        PictureSizes(shown);
        const std::vector<ui::Question>& questions = node_.ui.OpenQuestions();
        // Only the ids are compared, and this form of std::equal also fails on different counts.
        // The JSON is rebuilt when a question opens or closes, not on every tick.
        if (!std::equal(questions.begin(), questions.end(), questionIds_.begin(), questionIds_.end(),
                        [](const ui::Question& q, int id) { return q.Id == id; })) {
          questionIds_.clear();
          for (const ui::Question& q : questions) questionIds_.push_back(q.Id);
          questionsJson_ = QuestionsJson(questions);
          ++built_;
        }
        for (auto& [id, session] : sessions_) PushTo(id, session, shown);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

// Makes extra pictures of the main window for consoles whose size differs from its own. The set
// removes doubles, so two consoles of 1200 by 800 share one picture.
void Console::PictureSizes(const std::vector<ui::Form*>& shown) {
  ui::Form& main = node_.ui.frmCluster;
  std::set<std::pair<int, int>> sizes;
  if (std::find(shown.begin(), shown.end(), &main) != shown.end() && main.WindowState != ui::vbMinimized) {
    for (const auto& [id, session] : sessions_) {
      // A width of 0 means that the page has not told its size, and such a session gets the
      // picture at the window's own size.
      if (session.width > 0 && (session.width != main.Width || session.height != main.Height)) {
        sizes.emplace(session.width, session.height);
      }
    }
  }
  // Sizes no console uses any more are dropped even when none remain, hence before the early
  // return.
  std::erase_if(sized_, [&](const auto& entry) { return !sizes.contains(entry.first); });
  if (sizes.empty()) return;
  const int width = main.Width, height = main.Height;
  for (const auto& [w, h] : sizes) {
    node_.ui.LayOutAt(w, h);
    sized_[{w, h}].Update(main, serial_, built_);
  }
  // The window was laid out at foreign sizes above; this puts back the layout at the size noted
  // before the loop.
  node_.ui.LayOutAt(width, height);
}

const FormPicture& Console::PictureFor(const Session& session, const ui::Form& form) const {
  if (&form == &node_.ui.frmCluster) {
    const auto sized = sized_.find({session.width, session.height});
    if (sized != sized_.end()) return sized->second;
  }
  // Not tested for a missing entry: callers may pass only forms of the current push, whose
  // pictures Push has just updated.
  return pictures_.find(form.Name)->second;
}

// Sends one session up to three kinds of message: changed windows, text panes and questions. The
// windows go first, so that the page knows a pane's form before its text arrives.
void Console::PushTo(int id, Session& session, const std::vector<ui::Form*>& shown) {
  std::string entries;
  for (const ui::Form* form : shown) {
    // A form this session does not hold yet gets a blank record here, whose head of 0 makes
    // ChangesFor send it whole.
    const std::string entry = ChangesFor(session.held[form->Name], PictureFor(session, *form), FocusFor(session, *form));
    if (entry.empty()) continue;
    if (!entries.empty()) entries.push_back(',');
    entries += entry;
  }
  // The page drops a window it is no longer told is open, and gets it whole if it opens again.
  const bool sameOpen = std::equal(shown.begin(), shown.end(), session.open.begin(), session.open.end(),
                                   [](const ui::Form* f, const std::string& name) { return f->Name == name; });
  if (!sameOpen) {
    session.open.clear();
    for (const ui::Form* form : shown) session.open.push_back(form->Name);
    std::erase_if(session.held, [&](const auto& entry) {
      return std::find(session.open.begin(), session.open.end(), entry.first) == session.open.end();
    });
  }
  // Also when only the count of the page's messages changed: a box the sysop types in is
  // redrawn once the node has seen every key sent to it.
  if (!entries.empty() || !sameOpen || session.received != session.toldReceived) {
    session.toldReceived = session.received;
    // Put together by hand because the entries are finished JSON text; parsing them again only to
    // dump them would be wasted work.
    Send(id, R"({"type":"forms","open":)" + json(session.open).dump() + R"(,"seen":)" +
                 std::to_string(session.received) + R"(,"forms":[)" + entries + "]}");
  }
  PushPanes(id, session, shown);
  if (questionsJson_ != session.questions) {
    session.questions = questionsJson_;
    Send(id, R"({"type":"questions","questions":)" + questionsJson_ + "}");
  }
}

// Compares the session's record with the picture and returns the differences as one JSON object,
// or an empty text if there are none. It brings the record up to date as it goes, so a returned
// text must be sent or the page falls behind.
std::string Console::ChangesFor(Held& held, const FormPicture& picture, const std::string& focus) {
  const bool refocus = held.focus != focus;
  // The usual case on a quiet tick: nothing newer in the picture and the same focus, so the
  // controls need not be walked.
  if (held.head != 0 && held.latest == picture.Latest() && !refocus) return {};
  const bool whole = held.head == 0;
  std::string controls, gone;
  if (whole) {
    held.controls.clear();
  } else if (held.members != picture.Members()) {
    for (auto it = held.controls.begin(); it != held.controls.end();) {
      // A control that has left the picture, or now goes by another key, is reported gone under
      // the key the page knows.
      if (picture.KeyOf(it->first) == it->second.first) {
        ++it;
        continue;
      }
      if (!gone.empty()) gone.push_back(',');
      gone += json(Cp1252ToUtf8(it->second.first)).dump();
      it = held.controls.erase(it);
    }
  }
  for (const FormPicture::Shown& s : picture.ShownControls()) {
    // A control new to this record starts with an empty key and version 0, so it is compared and
    // sent like a changed one.
    auto& [key, version] = held.controls[s.control];
    if (version == s.drawn->version) continue;
    if (!controls.empty()) controls.push_back(',');
    controls += s.drawn->json;
    key = s.drawn->key;
    version = s.drawn->version;
  }
  held.members = picture.Members();
  held.latest = picture.Latest();
  if (!whole && held.head == picture.HeadVersion() && controls.empty() && gone.empty() && !refocus) return {};
  held.head = picture.HeadVersion();
  held.focus = focus;
  // The picture's head is the opening part of the object, left unclosed so that focus and controls
  // can follow it.
  return picture.Head() + R"("focus":)" + json(Cp1252ToUtf8(focus)).dump() + R"(,"whole":)" + (whole ? "true" : "false") + R"(,"controls":[)" + controls +
         R"(],"gone":[)" + gone + "]}";
}

// Sends rich text panes apart from the forms, so that a growing log costs only its new lines. Each
// session keeps a mark per pane with its counts of edits, appended and trimmed characters, and the
// difference between two marks decides between nothing, a tail and the full text.
void Console::PushPanes(int id, Session& session, const std::vector<ui::Form*>& shown) {
  std::map<std::string, PaneMark> seen;
  for (const ui::Form* form : shown) {
    for (const FormPicture::Shown& s : PictureFor(session, *form).ShownControls()) {
      const ui::Control* c = s.control;
      if (c->Kind != ui::ControlKind::RichTextBox) continue;
      const ui::RichText& pane = c->Rich();
      const std::string where = form->Name + "/" + s.drawn->key;
      const PaneMark now{&pane, pane.Edits(), pane.Appended(), pane.Trimmed()};
      auto old = session.panes.find(where);
      // An empty pane the page has never been sent is drawn empty already.
      if (old == session.panes.end() && pane.Length() == 0) {
        seen[where] = now;
        continue;
      }
      json m{{"type", "rich"}, {"form", form->Name}, {"key", Cp1252ToUtf8(s.drawn->key)}, {"back", CssColour(pane.BackColor)}};
      // The tail is enough only for the same pane object with no other edits; otherwise the page's
      // copy may differ anywhere and the whole text goes out.
      if (old != session.panes.end() && old->second.pane == now.pane && old->second.edits == now.edits) {
        // If appended went from 500 to 530 and trimmed from 100 to 120, the page drops 20
        // characters at the front and adds the 30 sent.
        const std::uint64_t added = now.appended - old->second.appended;
        const std::uint64_t cut = now.trimmed - old->second.trimmed;
        if (added == 0 && cut == 0) {
          seen[where] = now;
          continue;
        }
        // When more was added than the pane still holds, part of the new text has already been
        // trimmed away and a tail cannot describe the change, so it falls through to the full
        // text.
        if (added <= static_cast<std::uint64_t>(pane.Length())) {
          const int start = pane.Length() - static_cast<int>(added);
          m["full"] = false;
          m["cut"] = cut;
          m["text"] = Cp1252ToUtf8(std::string_view(pane.Text()).substr(static_cast<std::size_t>(start)));
          m["runs"] = RunsJson(pane.RunsOf(start, static_cast<int>(added)));
          Send(id, m.dump());
          seen[where] = now;
          continue;
        }
      }
      m["full"] = true;
      m["caret"] = pane.SelStart();
      m["text"] = Cp1252ToUtf8(pane.Text());
      m["runs"] = RunsJson(pane.Runs());
      Send(id, m.dump());
      seen[where] = now;
    }
  }
  // Panes not shown this time are missing from the new marks, so they are sent in full when they
  // come back.
  session.panes.swap(seen);
}

}  // namespace qz::console
