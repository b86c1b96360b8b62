#pragma once
// The web console: the node's windows drawn in the sysop's browser. An HTTP and WebSocket
// server on the node's own event loop serves one page, which draws every open form from
// its JSON description, sends the sysop's actions back, and shows the monitor live.
//
// Only the sysop may use it: the server listens on 127.0.0.1 only, and every request must
// carry the token kept in data/console.token (created with mode 0600, printed at start as a
// ready URL) and come from the console's own origin. Anything else gets nothing.
//
// This class holds the sessions and the protocol and knows nothing of Beast; the server
// (console_server.cpp) carries bytes between the sockets and it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/form_picture.h"
#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::console {

class Server;

// What the server needs to know of one request to decide whether it may have an answer.
struct RequestInfo {
  std::string_view target;  // path and query, as sent
  std::string_view host;    // the Host header
  std::string_view origin;  // the Origin header; empty when the browser sent none
  std::string_view cookie;  // the Cookie header
  std::string_view authorization;  // the Authorization header
};

struct Page {
  std::string contentType;
  std::string body;
  bool setTokenCookie = false;  // the first request with the token in its address
};

class Console {
 public:
  // How often the open windows are compared with what the pages hold. What the sysop does
  // is pushed at the end of its loop turn; this paces only the node's own changes (spots,
  // figures), five times a second, so that a quiet console costs next to nothing.
  static constexpr int kPushIntervalMs = 200;

  explicit Console(Node& node);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Binds 127.0.0.1 at the setting "Console Port" (0: any free port), makes the token when
  // there is none, and prints the ready URL. False, with the reason in the error log, when
  // the port cannot be had; the node runs on without its console. A port another program
  // holds (a node of the same home not yet gone, in a quick restart) is tried again every
  // kBindRetryMs until it is free, and said once, in the error log and on standard error.
  bool Start();
  static constexpr int kBindRetryMs = 5000;
  void Stop();
  bool Started() const { return server_ != nullptr; }
  std::uint16_t Port() const { return port_; }
  const std::string& Token() const { return token_; }
  // "http://127.0.0.1:<port>/?token=<token>"
  std::string Url() const;
  // The name of the cookie that carries the token, with the console's port in it: browsers
  // keep cookies per host, not per port, and the consoles of two nodes on one machine must
  // not replace each other's.
  std::string CookieName() const;
  std::filesystem::path TokenPath() const;
  // The folder the page's files are served from.
  std::filesystem::path WwwFolder() const;

  // --- for the server (and tests)
  // Whether the request carries the token and comes from the console's origin.
  bool Allowed(const RequestInfo& request) const;
  // The page or one of its files; none for anything else.
  std::optional<Page> Get(std::string_view target) const;
  // A WebSocket session opened, received a message, closed.
  void Opened(int session);
  void Received(int session, std::string_view message);
  void Closed(int session);
  // Sends every open session what changed since it was last told: the controls whose
  // drawn properties changed, on pages that show; nothing at all when nothing changed.
  void Push();
  // Control and window descriptions built so far (tests see that an idle push builds none).
  std::size_t Built() const { return built_; }

  // How messages leave; the server sets it (tests use their own).
  std::function<void(int session, std::string message)> Send;

  // Sessions open now.
  std::size_t Sessions() const { return sessions_.size(); }
  // Connections the server holds now, sessions and page loads alike.
  std::size_t Connections() const;
  // Of those, the ones that have not shown the token yet.
  std::size_t Waiting() const;
  // The server could not accept a connection; it tries again later. Once per spell.
  void AcceptFailed(const std::string& reason);

 private:
  struct PaneMark {
    const ui::RichText* pane = nullptr;
    std::uint64_t edits = 0, appended = 0, trimmed = 0;
  };
  // What a page holds of one window: the serials of the descriptions it was sent.
  struct Held {
    std::uint64_t head = 0;    // 0: nothing yet; the window comes whole
    std::uint64_t latest = 0;  // the picture's Latest() when the page was last told
    std::uint64_t members = 0;
    std::unordered_map<const ui::Control*, std::pair<std::string, std::uint64_t>> controls;  // key, serial
    std::string focus;  // the focus it was last told
  };
  struct Session {
    std::vector<std::string> open;       // the windows it was last told are open
    std::map<std::string, Held> held;    // by window name
    std::string questions;  // the message boxes last sent
    std::map<std::string, PaneMark> panes;  // "form/control" -> what the page holds
    // The page's messages taken so far, and the count it was last told: the page knows
    // from it which of its keys and selections a redraw has seen.
    std::uint64_t received = 0;
    std::uint64_t toldReceived = 0;
    // The page's size, in twips, which it is shown the main window laid out for; 0: not told.
    int width = 0, height = 0;
    // By window: the control this console works in where another console has since moved
    // the window's one focus elsewhere. Its caret stays there, so that two sysops typing
    // at once each type into their own box.
    std::map<std::string, std::string, std::less<>> focus;
  };

  void ReadOrMakeToken();
  // Replaces what stands at path with a file only the node's user may read, holding token.
  static void WriteToken(const std::filesystem::path& path, std::string_view token);
  // One push after the current loop turn, however many messages the page sent in it.
  void PushSoon();
  void PushTo(int id, Session& session, const std::vector<ui::Form*>& shown);
  // What the session has not been told of one window, as its entry of a "forms" message;
  // empty when it holds the window as it is.
  std::string ChangesFor(Held& held, const FormPicture& picture, const std::string& focus);
  // The focus of a window as the session is shown it.
  std::string FocusFor(const Session& session, const ui::Form& form) const;
  // After a message of one session: a window whose focus it moved keeps, in every other
  // session, the focus that session had. `before` holds the open windows' focus before.
  void KeepOthersFocus(int session, const std::vector<std::pair<ui::Form*, std::string>>& before);
  // A focus the node moved by itself (not by any console's message) is every console's.
  void FollowNodeFocus(const std::vector<ui::Form*>& shown);
  void PushPanes(int id, Session& session, const std::vector<ui::Form*>& shown);
  // The main window laid out at each size a page has that the window has not.
  void PictureSizes(const std::vector<ui::Form*>& shown);
  // The picture of a window as the session is shown it.
  const FormPicture& PictureFor(const Session& session, const ui::Form& form) const;
  ui::Form* FindForm(std::string_view name);

  Node& node_;
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::map<int, Session> sessions_;
  std::map<std::string, FormPicture, std::less<>> pictures_;  // the open windows, by name
  // Each console is laid out for its own browser window: the main window is laid out at its
  // own size, that of the console last used, and pictured apart at the size of every other.
  std::map<std::pair<int, int>, FormPicture> sized_;
  // Each open window's focus as the consoles' messages left it.
  std::map<std::string, std::string, std::less<>> focusLeft_;
  std::uint64_t serial_ = 0;
  std::size_t built_ = 0;
  std::vector<int> questionIds_;  // the message boxes questionsJson_ describes
  std::string questionsJson_ = "[]";
  bool pushAsked_ = false;
  // Cleared with the console, so that a push asked for never runs after it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  platform::Timer pushTimer_;
  platform::Timer bindRetry_;
  bool toldPortTaken_ = false;
  static constexpr std::size_t kWaitingPagesMax = 8;
  std::vector<std::string> waitingPages_;  // "open" messages for the first console to open
};

// Text crosses the page boundary as UTF-8; inside the node it stays cp1252.
std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);

// The JSON description of a control the page draws; a rich-text box's text travels apart.
std::string ControlJson(const ui::Control& control);
// The JSON description of a window's own properties, left open for its controls: "{...,".
std::string FormHeadJson(const ui::Form& form);
// A window colour (0x00BBGGRR, or a system colour 0x800000nn) as the page's "#rrggbb".
std::string CssColour(std::uint32_t colour);

}  // namespace qz::console
