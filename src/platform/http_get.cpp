#include "platform/http_get.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

namespace qz::platform {

namespace {

// Done at the first transfer, on the loop thread before its worker starts: a node that
// never downloads never sets up the TLS libraries, which cost a few megabytes resident.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// What the worker and the loop share. owner is read and cleared on the loop thread only:
// a result posted after the HttpGet is gone finds it null and is dropped.
struct HttpGet::Shared {
  std::atomic<bool> cancel{false};
  std::mutex multiLock;  // guards multi against the wake-up from Cancel
  CURLM* multi = nullptr;
  HttpGet* owner = nullptr;

  // Worker-side only.
  EventLoop* loop = nullptr;
  std::FILE* file = nullptr;
  bool writeFailed = false;
  std::int64_t bytes = 0;
  std::atomic<std::int64_t> bytesSeen{0};
  std::atomic<bool> reportQueued{false};
  Progress progress;
  std::shared_ptr<Shared> self;  // for the posted progress reports
};

namespace {

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<HttpGet::Shared*>(user);
  const size_t n = size * count;
  if (s->cancel.load()) return 0;
  if (std::fwrite(data, 1, n, s->file) != n) {
    s->writeFailed = true;
    return 0;
  }
  s->bytes += static_cast<std::int64_t>(n);
  s->bytesSeen = s->bytes;
  // One report waits on the loop at a time: a fast transfer does not flood the loop, and
  // a slow one still reports every chunk.
  if (s->progress && !s->reportQueued.exchange(true)) {
    s->loop->post([shared = s->self] {
      shared->reportQueued = false;
      if (shared->owner != nullptr && shared->progress) shared->progress(shared->bytesSeen.load());
    });
  }
  return n;
}

}  // namespace

HttpGet::HttpGet(EventLoop& loop) : loop_(loop) {}

HttpGet::~HttpGet() {
  if (shared_) shared_->owner = nullptr;
  Cancel();
  joinWorker();
}

void HttpGet::joinWorker() {
  if (worker_.joinable()) worker_.join();
}

void HttpGet::Cancel() {
  if (!shared_) return;
  shared_->cancel = true;
  std::lock_guard lock(shared_->multiLock);
  if (shared_->multi != nullptr) curl_multi_wakeup(shared_->multi);
}

bool HttpGet::Start(const std::string& url, const std::filesystem::path& target, Progress progress, Done done) {
  if (busy_ || url.empty() || target.empty()) return false;
  joinWorker();  // the previous transfer's thread has ended, or ends now
  GlobalInit();
  busy_ = true;
  auto shared = std::make_shared<Shared>();
  shared->owner = this;
  shared->loop = &loop_;
  shared->progress = std::move(progress);
  shared->self = shared;
  shared_ = shared;
  const long connectTimeout = ConnectTimeoutSeconds;

  worker_ = std::thread([shared, url, target, connectTimeout, done = std::move(done)]() mutable {
    HttpOutcome out;
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    char errorText[CURL_ERROR_SIZE] = {};
    shared->file = std::fopen(target.c_str(), "wb");
    if (easy == nullptr || multi == nullptr) {
      out.reason = "libcurl could not start";
    } else if (shared->file == nullptr) {
      out.reason = "cannot create the target file";
    } else {
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, shared.get());
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connectTimeout);
      // A server that stops sending for two minutes has gone away.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 120L);
      curl_easy_setopt(easy, CURLOPT_USERAGENT, "qzcluster/" QZ_VERSION);
      // Every fetch is a fresh copy; no cache between us and the server may answer.
      curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      {
        std::lock_guard lock(shared->multiLock);
        shared->multi = multi;
      }
      curl_multi_add_handle(multi, easy);
      CURLcode result = CURLE_OK;
      bool finished = false;
      while (!finished && !shared->cancel.load()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
          if (msg->msg == CURLMSG_DONE) {
            result = msg->data.result;
            finished = true;
          }
        }
        if (!finished) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
      {
        std::lock_guard lock(shared->multiLock);
        shared->multi = nullptr;
      }
      curl_multi_remove_handle(multi, easy);
      curl_slist_free_all(headers);
      out.bytes = shared->bytes;
      if (shared->cancel.load()) {
        out.reason = "cancelled";
      } else if (shared->writeFailed) {
        out.reason = "cannot write the target file";
      } else if (!finished) {
        out.reason = "transfer ended early";
      } else if (result != CURLE_OK) {
        out.reason = errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(result);
      } else if (out.status != 200) {
        out.reason = "HTTP status " + std::to_string(out.status);
      } else {
        out.complete = true;
      }
    }
    if (shared->file != nullptr && std::fclose(shared->file) != 0 && out.complete) {
      out.complete = false;
      out.reason = "cannot write the target file";
    }
    shared->file = nullptr;
    shared->self.reset();
    if (!out.complete) {
      std::error_code ec;
      std::filesystem::remove(target, ec);
    }
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
    shared->loop->post([shared, out = std::move(out), done = std::move(done)] {
      HttpGet* owner = shared->owner;
      if (owner == nullptr) return;
      owner->busy_ = false;
      shared->owner = nullptr;
      if (done) done(out);
    });
  });
  return true;
}

}  // namespace qz::platform
