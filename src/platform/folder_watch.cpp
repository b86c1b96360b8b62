/*
 * Turns inotify events for one folder into callbacks on the event loop. Start opens a non-blocking
 * inotify descriptor and arms a wait for it to become readable; the handler drains the queue,
 * reports names through Changed and arms the next wait. An event that ends the watch closes the
 * descriptor and calls Lost instead.
 */
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace qz::platform {

namespace {

// Everything that can make a file's name, presence or contents differ from what was read.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

struct FolderWatch::Impl {
  explicit Impl(FolderWatch& owner, EventLoop& loop) : owner(owner), descriptor(loop.io()) {}

  void Stop() {
    boost::system::error_code ignored;
    descriptor.close(ignored);  // closes the inotify instance, and with it the watch
    live = false;
  }

  void Wait() {
    // The handler holds the alive token, not the watch: it may outlive a destroyed watch.
    std::weak_ptr<int> token = alive;
    descriptor.async_wait(boost::asio::posix::descriptor_base::wait_read,
                          [this, token](const boost::system::error_code& ec) {
                            if (ec || token.expired()) return;
                            Read();
                          });
  }

  void Read() {
    bool lost = false;
    for (;;) {
      const ssize_t n = ::read(descriptor.native_handle(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EAGAIN: all read
      for (ssize_t at = 0; at < n;) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + at, sizeof event);
        const char* name = buffer.data() + at + sizeof event;
        // Records vary in length: with a 16-byte header and a len of 16, the next one starts 32
        // bytes on. A len of 0 means the event concerns the folder itself and carries no name.
        at += static_cast<ssize_t>(sizeof event + event.len);
        if (event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          lost = true;
        } else if (event.len > 0 && owner.Changed) {
          owner.Changed(std::string_view(name));  // the kernel pads the name with NULs
        }
      }
    }
    // Acted on only after the queue is drained, so names read in the same pass are reported first.
    // Stop comes before Lost so that the callback may call Start; returning then avoids arming a
    // second wait.
    if (lost) {
      Stop();
      if (owner.Lost) owner.Lost();
      return;
    }
    Wait();
  }

  FolderWatch& owner;
  boost::asio::posix::stream_descriptor descriptor;
  bool live = false;
  alignas(inotify_event) std::array<char, 16384> buffer{};
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

FolderWatch::FolderWatch(EventLoop& loop) : impl_(std::make_unique<Impl>(*this, loop)) {}

FolderWatch::~FolderWatch() { impl_->Stop(); }

bool FolderWatch::Start(const std::filesystem::path& folder) {
  // Ends any earlier watch first, so a failure below leaves Live() false.
  impl_->Stop();
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  if (::inotify_add_watch(fd, folder.c_str(), kEvents) < 0) {
    ::close(fd);
    return false;
  }
  // The descriptor owns fd from here, and Stop closes it.
  impl_->descriptor.assign(fd);
  impl_->live = true;
  impl_->Wait();
  return true;
}

bool FolderWatch::Live() const { return impl_->live; }

}  // namespace qz::platform
