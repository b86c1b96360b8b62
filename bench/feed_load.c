/* A skimmer feed at full speed through the real programs: a stand-in for an RBN server that
 * logs in to qzfront as the feed's call and sends lines as fast as the connection takes
 * them, made from the real RBN sample re-timed to the current minute. Each DX call is
 * reported by three different skimmers of the sample on one frequency, so that with
 * "Skimmer CW Spots Verified" the second report releases the spot to the users and the
 * third is a repeat.
 *
 *   feed_load --port 7400 --sample ../shared/data/rbn-sample-20200705.tsv
 *             [--call DK0RBN] [--node GB7TST] [--seconds 20] [--base N] [--window 0]
 *
 * qzfront stops reading a connection while the node is behind, so a send that the node
 * cannot take yet waits in TCP: the rate is the node's. --window N holds the feed at most N
 * lines ahead of the last spot its user has received (the DX calls are numbered, and each
 * call's spot shows how far the node has got), which bounds the lines in flight, and so
 * the latency, at some cost in rate; 0 (the default) sends without it.
 *
 * The node takes the feed's log-in when cluster.cfg types the call "RBN" and lists it as an
 * outgoing connection from 127.0.0.1 (bench/feed_e2e.sh writes such a home). Sending ends
 * after --seconds; then one last call, heard by two skimmers, marks the end, and a user of
 * this program's own (logged in beforehand, with skimmer spots on) waits for its spot:
 * every line before it has then gone through the node. The figure is lines sent over the
 * time from the first line to the marker's arrival. Not run by the tests.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kMaxSample = 1024, kBatch = 64 };

static int g_port = 7300;
static const char* g_call = "DK0RBN";
static const char* g_node = "GB7TST";
static const char* g_sample = NULL;
static int g_seconds = 20;
static int g_base = -1;
static long g_window = 0;

typedef struct {
  char skimmer[32];
  double kHz;
  char rest[96]; /* from the mode on, without the closing "HHMMZ" */
} SampleLine;

static SampleLine g_lines[kMaxSample];
static int g_count;

static int64_t NowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int ReadSample(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char row[512];
  while (g_count < kMaxSample && fgets(row, sizeof row, f)) {
    const char* line = strchr(row, '\t');
    if (!line) continue;
    SampleLine* s = &g_lines[g_count];
    char dx[32];
    int restAt = 0;
    if (sscanf(line + 1, "DX de %31[^:]: %lf %31s %n", s->skimmer, &s->kHz, dx, &restAt) != 3) continue;
    snprintf(s->rest, sizeof s->rest, "%s", line + 1 + restAt);
    size_t n = strlen(s->rest);
    while (n > 0 && (s->rest[n - 1] == '\n' || s->rest[n - 1] == '\r')) s->rest[--n] = 0;
    if (n < 5) continue;
    s->rest[n - 5] = 0; /* the time goes on as each line is sent */
    ++g_count;
  }
  fclose(f);
  return g_count;
}

static int Connect(void) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)g_port);
  if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

static int SendAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, s, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    s += w;
    n -= (size_t)w;
  }
  return 1;
}

/* Reads (and keeps the last 64 KB of) what the connection says until text appears; 0 on
 * time-out or close. */
typedef struct {
  int fd;
  char buf[65536];
  size_t used;
} Conn;

static int WaitFor(Conn* c, const char* text, int seconds) {
  int64_t end = NowNs() + (int64_t)seconds * 1000000000;
  for (;;) {
    c->buf[c->used] = 0;
    if (strstr(c->buf, text)) return 1;
    int64_t left = (end - NowNs()) / 1000000;
    if (left <= 0) return 0;
    struct pollfd p = {c->fd, POLLIN, 0};
    if (poll(&p, 1, (int)left) <= 0) continue;
    if (c->used > sizeof c->buf - 4097) {
      memmove(c->buf, c->buf + c->used - 1024, 1024);
      c->used = 1024;
    }
    ssize_t r = recv(c->fd, c->buf + c->used, sizeof c->buf - 1 - c->used, 0);
    if (r <= 0) return 0;
    c->used += (size_t)r;
  }
}

static int LogIn(Conn* c, const char* call, const char* done) {
  c->used = 0;
  c->fd = Connect();
  if (c->fd < 0 || !WaitFor(c, "login: ", 20)) return 0;
  char line[64];
  int n = snprintf(line, sizeof line, "%s\r\n", call);
  c->used = 0;
  return SendAll(c->fd, line, (size_t)n) && WaitFor(c, done, 20);
}

static void MinuteText(char out[6]) {
  time_t now = time(NULL);
  struct tm tm;
  gmtime_r(&now, &tm);
  snprintf(out, 6, "%02d%02dZ", tm.tm_hour, tm.tm_min);
}

/* One feed line in the sample's layout: the frequency ends in column 24, the DX call
 * starts in column 27. */
static int FeedLine(char* out, size_t size, const char* skimmer, double kHz, const char* dx, const char* rest,
                    const char* hhmm) {
  char head[48], freq[16];
  snprintf(head, sizeof head, "DX de %s:", skimmer);
  snprintf(freq, sizeof freq, "%.1f", kHz);
  int pad = 24 - (int)strlen(head) - (int)strlen(freq);
  if (pad < 1) pad = 1;
  return snprintf(out, size, "%s%*s%s  %-15s%s%s\r\n", head, pad, "", freq, dx, rest, hhmm);
}

static const char* const kPrefixes[] = {"K", "DL", "G", "UA", "VK", "PY", "EA", "I"};
enum { kCalls = 8 * 175760 };

/* The number of a DX call DxCall made; -1 for any other call. */
static long CallNumber(const char* dx) {
  for (int p = 0; p < 8; ++p) {
    size_t n = strlen(kPrefixes[p]);
    const char* d = dx + n;
    if (strncmp(dx, kPrefixes[p], n) != 0 || d[0] < '0' || d[0] > '9') continue;
    if (d[1] < 'A' || d[1] > 'Z' || d[2] < 'A' || d[2] > 'Z' || d[3] < 'A' || d[3] > 'Z' || d[4]) continue;
    long k = (d[0] - '0') + 10L * (d[1] - 'A') + 260L * (d[2] - 'A') + 6760L * (d[3] - 'A');
    return k * 8 + p;
  }
  return -1;
}

/* The watching user: reads all the time (a user who stops reading is cut off), counts its
 * "DX de " lines and notes when the end mark arrives. */
static char g_markText[32];
static volatile int g_markSet = 0;
static int64_t g_markAt = 0;
static long g_watcherLines = 0;
static long g_lastCall = -1; /* the number of the newest call whose spot arrived */

static void* Watch(void* arg) {
  Conn* c = arg;
  static char buf[65536 + 256];
  size_t keep = 0;
  for (;;) {
    struct pollfd p = {c->fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t r = recv(c->fd, buf + keep, sizeof buf - 1 - keep, 0);
    if (r <= 0) return NULL;
    size_t used = keep + (size_t)r;
    buf[used] = 0;
    for (char* at = strstr(buf + (keep > 5 ? keep - 5 : 0), "DX de "); at; at = strstr(at + 6, "DX de ")) {
      char dx[16];
      if (!strchr(at, '\n') || sscanf(at, "DX de %*s %*f %15s", dx) != 1) break; /* the rest comes next read */
      ++g_watcherLines;
      long n = CallNumber(dx);
      if (n >= 0) __atomic_store_n(&g_lastCall, n, __ATOMIC_RELEASE);
    }
    if (g_markSet && strstr(buf, g_markText)) {
      __atomic_store_n(&g_markAt, NowNs(), __ATOMIC_RELEASE);
      return NULL;
    }
    keep = used < 255 ? used : 255;
    memmove(buf, buf + used - keep, keep);
  }
}

/* The n-th DX call: a prefix of several countries, a digit and three letters. */
static void DxCall(long n, char* out) {
  n %= kCalls;
  long k = n / 8;
  sprintf(out, "%s%ld%c%c%c", kPrefixes[n % 8], k % 10, (char)('A' + k / 10 % 26), (char)('A' + k / 260 % 26),
          (char)('A' + k / 6760 % 26));
}

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* k = argv[i];
    const char* v = argv[i + 1];
    if (!strcmp(k, "--port")) g_port = atoi(v);
    else if (!strcmp(k, "--call")) g_call = v;
    else if (!strcmp(k, "--node")) g_node = v;
    else if (!strcmp(k, "--sample")) g_sample = v;
    else if (!strcmp(k, "--seconds")) g_seconds = atoi(v);
    else if (!strcmp(k, "--base")) g_base = atoi(v);
    else if (!strcmp(k, "--window")) g_window = atol(v);
    else {
      fprintf(stderr, "unknown option %s\n", k);
      return 2;
    }
  }
  if (!g_sample || ReadSample(g_sample) < 3) {
    fprintf(stderr, "no RBN sample (--sample PATH)\n");
    return 2;
  }
  /* Every run its own DX calls (175,760 of them before they come round), so that the
   * spots of the run before, still in the node's dupe window, hold none back. */
  if (g_base < 0) g_base = (int)(time(NULL) / 60 % 60) * 2000;

  Conn watcher, feed;
  char mark[64];
  snprintf(mark, sizeof mark, "K1QZF de %s", g_node);
  if (!LogIn(&watcher, "K1QZF", mark)) {
    fprintf(stderr, "the watching user could not log in\n");
    return 1;
  }
  watcher.used = 0;
  SendAll(watcher.fd, "set/skimmerspots\r\n", 18);
  if (!WaitFor(&watcher, mark, 20)) return 1;
  pthread_t watching;
  pthread_create(&watching, NULL, Watch, &watcher);
  char echo[64];
  snprintf(echo, sizeof echo, "%s\r\n", g_call);
  if (!LogIn(&feed, g_call, echo)) {
    fprintf(stderr, "the feed %s was not taken (is it an RBN call of cluster.cfg?)\n", g_call);
    return 1;
  }

  /* Batches of lines, one send each; send blocks while the front end does not read. */
  static char batch[kBatch * 128];
  char hhmm[6];
  long lines = 0;
  long call = g_base;
  int64_t start = NowNs(), end = start + (int64_t)g_seconds * 1000000000;
  int64_t stalledNs = 0, windowNs = 0;
  while (NowNs() < end) {
    /* How far the node has got: calls since the first, counted round the numbering. */
    int64_t before = NowNs();
    for (;;) {
      long last = __atomic_load_n(&g_lastCall, __ATOMIC_ACQUIRE);
      long done = last < 0 ? 0 : ((last - g_base) % kCalls + kCalls) % kCalls + 1;
      if (g_window <= 0 || lines - 3 * done <= g_window || NowNs() >= end) break;
      usleep(200);
    }
    windowNs += NowNs() - before;
    MinuteText(hhmm);
    size_t used = 0;
    for (int b = 0; b < kBatch / 3; ++b, ++call) {
      char dx[16];
      DxCall(call, dx);
      const SampleLine* heard = &g_lines[call % g_count];
      double kHz = heard->kHz + (double)(call * 37 % 200) * 0.1;
      for (int j = 0; j < 3; ++j) {
        const SampleLine* by = &g_lines[(call * 7 + j * 5) % g_count];
        for (int k = 1; k < g_count && j > 0; ++k) { /* a skimmer not heard yet for this call */
          int same = 0;
          for (int i = 0; i < j; ++i) same |= !strcmp(by->skimmer, g_lines[(call * 7 + i * 5) % g_count].skimmer);
          if (!same) break;
          by = &g_lines[(call * 7 + j * 5 + k) % g_count];
        }
        used += (size_t)FeedLine(batch + used, sizeof batch - used, by->skimmer, kHz, dx, heard->rest, hhmm);
        ++lines;
      }
    }
    before = NowNs();
    if (!SendAll(feed.fd, batch, used)) {
      fprintf(stderr, "the feed connection closed after %ld lines\n", lines);
      return 1;
    }
    stalledNs += NowNs() - before;
  }
  int64_t sentAt = NowNs();

  /* The end mark: a call of its own on a frequency of its own, heard twice. */
  char dx[16];
  snprintf(dx, sizeof dx, "N%dQZ", (int)(time(NULL) / 60 % 10));
  double kHz = 14001.0 + (double)(time(NULL) % 600) * 0.1;
  snprintf(g_markText, sizeof g_markText, "  %s ", dx);
  g_markSet = 1;
  MinuteText(hhmm);
  size_t used = 0;
  for (int j = 0; j < 2; ++j)
    used += (size_t)FeedLine(batch + used, sizeof batch - used, j ? "DL8LAS-#" : "OK1FB-#", kHz, dx,
                             "CW    20 dB  18 WPM  CQ      ", hhmm);
  SendAll(feed.fd, batch, used);
  lines += 2;
  int arrived = 0;
  for (int waited = 0; waited < 3000 && !arrived; ++waited) {
    usleep(100000);
    arrived = __atomic_load_n(&g_markAt, __ATOMIC_ACQUIRE) != 0;
  }
  int64_t doneAt = g_markAt;
  double sendSeconds = (double)(sentAt - start) / 1e9;
  double allSeconds = (double)(doneAt - start) / 1e9;
  printf("feed lines sent %ld in %.2f s (%.0f/s as sent; of that time %.0f%% waiting in send", lines, sendSeconds,
         (double)lines / sendSeconds, 100.0 * (double)stalledNs / (double)(sentAt - start));
  if (g_window > 0)
    printf(", %.0f%% for the node to come within %ld lines", 100.0 * (double)windowNs / (double)(sentAt - start),
           g_window);
  printf(")\n");
  if (!arrived) {
    printf("the end mark never reached the user: the node is behind by more than 300 s\n");
    return 1;
  }
  printf("through the node in %.2f s: %.0f feed lines/s end to end (the last %.2f s after sending ended)\n",
         allSeconds, (double)lines / allSeconds, (double)(doneAt - sentAt) / 1e9);
  printf("spots that reached a user taking skimmer spots: %ld (%.3f per feed line)\n", g_watcherLines,
         (double)g_watcherLines / (double)lines);
  return 0;
}
