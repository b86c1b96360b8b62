/* Load on the real programs: a crowd of telnet users listening to a node through qzfront,
 * and a few more users posting DX spots at a steady rate. Every posted spot carries its
 * number in the comment; each listener takes the "DX de" lines it receives, and the time
 * from posting to arrival goes into one histogram for all (user, spot) pairs.
 *
 *   qzfront --home H --link-port 9100 --telnet 7400 --call GB7TST &
 *   qzcluster --home H &            (cluster.cfg: Cluster Call^GB7TST, Winsock Port^9100,
 *                                     NewMaxSpotsPerMin / ...PerDx / ...PerSpotter raised)
 *   telnet_load --port 7400 --node GB7TST --users 100 --rate 3000 --seconds 20
 *               [--posters 4] [--threads 2] [--pid NODE_PID] [--link GB7INJ] [--base N]
 *               [--command TEXT]
 *               [--wait SECONDS] [--front QZFRONT_PID]
 *
 * A user may post about a hundred spots a minute before the node takes him for a runaway,
 * so for rates past that the spots come over a node link: with --link CALL the tool logs
 * in as that node (cluster.cfg, each line ended by CR LF: Outgoing Cluster^CALL,
 * RemoteNodeIs^QZC, IP Address^127.0.0.1, IP Port^<any>, Cluster Active^False, and the
 * call in the node table: Node Call^CALL, Node Type^QZC; without these the node takes
 * CALL for a user and never sends its PC18), answers the PC18 with PC19 and PC20, answers
 * pings, and sends one PC11 per spot, the spotters taking turns so that no spotter
 * reaches its limit.
 *
 * The DX calls of a run follow from the clock unless --base is given, and come round
 * again after a few minutes: runs close together may find their spots still in the
 * node's dupe window (few or none reach the users). Start each run with an empty spot
 * store (remove the files under data/dx of the node's home) or give each its own --base.
 *
 * With --command, each user sends that command line once logged in ("set/skimmerspots" for
 * the feed spots of bench/feed_e2e.sh). With --rate 0 nothing is posted: the users listen
 * for --seconds (a line "all N users logged in" tells a script when they are ready) and the
 * "DX de" lines they received are counted.
 *
 * After the last spot is posted the tool waits up to --wait seconds (default 10) for the
 * last lines to arrive; an overloaded node may need minutes.
 *
 * The figures: spots posted, lines expected and received, latency p50/p90/p99/max, the
 * node's resident memory (with --pid) before and after, and the CPU time the node (--pid)
 * and qzfront (--front) spent from the first spot to the last line, per line received. Written in plain C with epoll so
 * that the measuring side costs little next to the programs it measures. Not run by the
 * tests.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kBuf = 65536, kBuckets = 3000000 /* 0.1 ms each: up to 300 s */ };

static int g_port = 7300;
static const char* g_node = "GB7TST";
static int g_users = 100, g_posters = 2, g_threads = 2, g_rate = 1000, g_seconds = 20;
static int g_pid = 0;
static int g_wait = 10; /* seconds to wait for the last lines */
static int g_front = 0; /* qzfront's pid, for its CPU time */
static int g_base = -1;  /* first DX call number; from the clock unless given */
static const char* g_link = NULL; /* post as this node over a node link instead of as users */
static const char* g_command = NULL; /* sent by each user once logged in */

static int64_t* g_sent;  /* posting time of each spot number, ns; 0: not yet */
static unsigned char* g_seen; /* spot numbers that reached at least one user */
static int g_maxSpots;

static int64_t NowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static long RssKb(int pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
  fclose(f);
  return kb;
}

/* User and system CPU time of a process, in seconds. */
static double CpuSeconds(int pid) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  /* Fields 14 and 15 (utime, stime), counted after the name in parentheses. */
  char* p = strrchr(text, ')');
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

/* Calls of the form K1ABC: every number another valid US call. */
static void CallOf(int n, char* out, const char* heads) {
  out[0] = heads[n % 3];
  n /= 3;
  out[1] = (char)('0' + n % 10);
  n /= 10;
  for (int k = 0; k < 3; ++k) {
    out[2 + k] = (char)('A' + n % 26);
    n /= 26;
  }
  out[5] = 0;
}

/* Frequencies on 20 m, stepping over the FT8 window (14074-14077 kHz): a spot there is
 * an FT8 spot, which users take only when they have asked for FT8 spots. */
static int KHzOf(int n) {
  int k = n % 297;
  return 14000 + (k >= 74 ? k + 3 : k);
}

typedef struct {
  int fd;
  int loggedIn;
  int poster;
  char call[16];
  char* in;
  int used;
  long lines;
} User;

typedef struct {
  int epfd;
  User* users;
  int count;
  uint32_t* hist;
  long received, closed, loggedIn;
  int64_t maxNs;
} Worker;

static volatile int g_stop = 0;
static volatile int g_measuring = 0;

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
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

static void SendAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, s, n, MSG_NOSIGNAL);
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (w <= 0) return;
    s += w;
    n -= (size_t)w;
  }
}

/* One complete line from a user's input. */
static void TakeLine(Worker* w, User* u, const char* line, size_t n, int64_t now) {
  if (n < 6 || memcmp(line, "DX de ", 6) != 0) return;
  ++u->lines;
  /* The spot number follows "QZL" in the comment, as thousands "." units: the node cuts a
   * run of one character to five, so 111111 would arrive as 11111. */
  const char* q = memmem(line, n, " QZL", 4); /* a word: the DX call K0QZL is not it */
  if (!q || !g_measuring) return;
  char* dot;
  long seq = strtol(q + 4, &dot, 10) * 1000;
  if (*dot != '.') return;
  seq += strtol(dot + 1, NULL, 10);
  if (seq < 0 || seq >= g_maxSpots) return;
  int64_t sent = __atomic_load_n(&g_sent[seq], __ATOMIC_ACQUIRE);
  if (sent == 0) return;
  int64_t lat = now - sent;
  if (!g_seen[seq]) __atomic_store_n(&g_seen[seq], 1, __ATOMIC_RELAXED);
  if (lat > w->maxNs) w->maxNs = lat;
  long b = lat / 100000;
  if (b >= kBuckets) b = kBuckets - 1;
  if (b < 0) b = 0;
  ++w->hist[b];
  ++w->received;
}

static void OnReadable(Worker* w, User* u) {
  for (;;) {
    ssize_t r = recv(u->fd, u->in + u->used, (size_t)(kBuf - u->used), 0);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
      if (u->fd >= 0) {
        close(u->fd);
        u->fd = -1;
        ++w->closed;
      }
      return;
    }
    if (r < 0) return;
    u->used += (int)r;
    int64_t now = NowNs();
    if (!u->loggedIn) {
      u->in[u->used < kBuf ? u->used : kBuf - 1] = 0;
      if (strstr(u->in, "login: ")) {
        char line[32];
        int len = snprintf(line, sizeof line, "%s\r\n", u->call);
        SendAll(u->fd, line, (size_t)len);
        u->used = 0;
      } else {
        char mark[64];
        snprintf(mark, sizeof mark, "%s de %s", u->call, g_node);
        if (strstr(u->in, mark)) {
          if (g_command) {
            char line[256];
            int len = snprintf(line, sizeof line, "%s\r\n", g_command);
            SendAll(u->fd, line, (size_t)len);
          }
          u->loggedIn = 1;
          ++w->loggedIn;
          u->used = 0;
        } else if (u->used > kBuf / 2) {
          memmove(u->in, u->in + u->used - 256, 256);
          u->used = 256;
        }
      }
      continue;
    }
    int start = 0;
    for (int i = 0; i < u->used; ++i) {
      if (u->in[i] == '\n') {
        TakeLine(w, u, u->in + start, (size_t)(i - start), now);
        start = i + 1;
      }
    }
    if (start > 0) {
      memmove(u->in, u->in + start, (size_t)(u->used - start));
      u->used -= start;
    }
    if (u->used == kBuf) u->used = 0; /* no line end in 64 KB: drop it */
  }
}

static void* Run(void* arg) {
  Worker* w = arg;
  struct epoll_event ev[256];
  while (!g_stop) {
    int n = epoll_wait(w->epfd, ev, 256, 50);
    for (int i = 0; i < n; ++i) OnReadable(w, ev[i].data.ptr);
  }
  return NULL;
}

/* The node link: log in, wait for the node's PC18, introduce ourselves. */
static int LinkUp(void) {
  int fd = Connect();
  if (fd < 0) return -1;
  char buf[8192];
  int used = 0, sentCall = 0;
  int64_t t0 = NowNs();
  while (NowNs() - t0 < 30LL * 1000000000) {
    ssize_t r = recv(fd, buf + used, sizeof buf - 1 - (size_t)used, 0);
    if (r == 0) return -1;
    if (r < 0) {
      usleep(10000);
      continue;
    }
    used += (int)r;
    buf[used] = 0;
    if (!sentCall && strstr(buf, "login: ")) {
      char line[32];
      int len = snprintf(line, sizeof line, "%s\r\n", g_link);
      SendAll(fd, line, (size_t)len);
      sentCall = 1;
      used = 0;
    } else if (sentCall && strstr(buf, "PC18^")) {
      char line[128];
      int len = snprintf(line, sizeof line, "PC19^1^%s^0^5457^H25^\r\nPC20^\r\n", g_link);
      SendAll(fd, line, (size_t)len);
      return fd;
    }
    if (used > 4096) used = 0;
  }
  return -1;
}

/* Answers the node's pings on the link; everything else it says is dropped. */
static void ServeLink(int fd) {
  static char buf[65536];
  static int used = 0;
  for (;;) {
    ssize_t r = recv(fd, buf + used, sizeof buf - 1 - (size_t)used, 0);
    if (r <= 0) return;
    used += (int)r;
    int start = 0;
    for (int i = 0; i < used; ++i) {
      if (buf[i] != '\n') continue;
      buf[i] = 0;
      char to[32], from[32];
      if (sscanf(buf + start, "PC51^%31[^^]^%31[^^]^1^", to, from) == 2) {
        char line[128];
        int len = snprintf(line, sizeof line, "PC51^%s^%s^0^\r\n", from, to);
        SendAll(fd, line, (size_t)len);
      }
      start = i + 1;
    }
    memmove(buf, buf + start, (size_t)(used - start));
    used -= start;
    if (used > 60000) used = 0;
  }
}

static double Percentile(const uint32_t* hist, long total, double p) {
  long want = (long)(p * (double)total), seen = 0;
  for (int b = 0; b < kBuckets; ++b) {
    seen += hist[b];
    if (seen > want) return (b + 1) * 0.1;
  }
  return kBuckets * 0.1;
}

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* k = argv[i];
    const char* v = argv[i + 1];
    if (!strcmp(k, "--port")) g_port = atoi(v);
    else if (!strcmp(k, "--node")) g_node = v;
    else if (!strcmp(k, "--users")) g_users = atoi(v);
    else if (!strcmp(k, "--posters")) g_posters = atoi(v);
    else if (!strcmp(k, "--threads")) g_threads = atoi(v);
    else if (!strcmp(k, "--rate")) g_rate = atoi(v);
    else if (!strcmp(k, "--seconds")) g_seconds = atoi(v);
    else if (!strcmp(k, "--pid")) g_pid = atoi(v);
    else if (!strcmp(k, "--link")) g_link = v;
    else if (!strcmp(k, "--base")) g_base = atoi(v);
    else if (!strcmp(k, "--command")) g_command = v;
    else if (!strcmp(k, "--wait")) g_wait = atoi(v);
    else if (!strcmp(k, "--front")) g_front = atoi(v);
    else {
      fprintf(stderr, "unknown option %s\n", k);
      return 2;
    }
  }
  if (g_threads < 1) g_threads = 1;
  /* Every run its own DX calls, so that the spots of the run before, still in the dupe
   * window of the node, hold none back. */
  if (g_base < 0) g_base = (int)(time(NULL) / 20 % 17) * 30000;
  if (g_link) g_posters = 0;
  if (!g_link && g_posters < 1) g_posters = 1;
  g_maxSpots = g_rate * g_seconds + 1;
  g_sent = calloc((size_t)g_maxSpots, sizeof *g_sent);
  g_seen = calloc((size_t)g_maxSpots, 1);

  long rssStart = g_pid ? RssKb(g_pid) : -1;
  int total = g_users + g_posters;
  User* users = calloc((size_t)total, sizeof *users);
  Worker* workers = calloc((size_t)g_threads, sizeof *workers);
  for (int t = 0; t < g_threads; ++t) {
    workers[t].epfd = epoll_create1(0);
    workers[t].hist = calloc(kBuckets, sizeof(uint32_t));
  }
  /* Listeners are LD<n>..., posters K<n>... so that no listener is a poster. */
  for (int i = 0; i < total; ++i) {
    User* u = &users[i];
    u->poster = i >= g_users;
    u->in = malloc(kBuf);
    if (u->poster) {
      CallOf(i - g_users + 7, u->call, "GMF");
    } else {
      char c[8];
      CallOf(i, c, "KWN");
      snprintf(u->call, sizeof u->call, "%s", c);
    }
    u->fd = Connect();
    if (u->fd < 0) {
      fprintf(stderr, "connect %d failed\n", i);
      return 1;
    }
    Worker* w = &workers[i % g_threads];
    struct epoll_event ev = {.events = EPOLLIN, .data.ptr = u};
    epoll_ctl(w->epfd, EPOLL_CTL_ADD, u->fd, &ev);
  }
  pthread_t* th = calloc((size_t)g_threads, sizeof *th);
  for (int t = 0; t < g_threads; ++t) pthread_create(&th[t], NULL, Run, &workers[t]);

  int linkFd = -1;
  if (g_link) {
    linkFd = LinkUp();
    if (linkFd < 0) {
      fprintf(stderr, "no node link as %s\n", g_link);
      return 1;
    }
  }
  int64_t t0 = NowNs();
  for (;;) {
    long in = 0;
    for (int t = 0; t < g_threads; ++t) in += workers[t].loggedIn;
    if (in >= total) break;
    if (NowNs() - t0 > 120LL * 1000000000) {
      fprintf(stderr, "only %ld of %d logged in after 120 s\n", in, total);
      return 1;
    }
    usleep(20000);
  }
  double loginSeconds = (double)(NowNs() - t0) / 1e9;
  printf("all %d users logged in\n", total);
  fflush(stdout);
  long rssLoggedIn = g_pid ? RssKb(g_pid) : -1;
  /* Let the link settle (the node pings a new link at once). */
  for (int i = 0; i < (g_link ? 40 : 5); ++i) {
    if (linkFd >= 0) ServeLink(linkFd);
    usleep(100000);
  }

  /* Post: spot n goes to poster n % posters, at an even pace; the DX call is new for
   * every spot so that no dupe test holds it back. */
  g_measuring = 1;
  double nodeCpu0 = g_pid ? CpuSeconds(g_pid) : 0, frontCpu0 = g_front ? CpuSeconds(g_front) : 0;
  int64_t start = NowNs();
  int posted = 0;
  char line[128];
  while (posted < g_maxSpots - 1) {
    int64_t due = (int64_t)((double)(NowNs() - start) * g_rate / 1e9);
    if (due > g_maxSpots - 1) due = g_maxSpots - 1;
    while (posted < due) {
      char dx[8];
      CallOf(g_base + posted, dx, "KWN");
      int len;
      int fd;
      if (linkFd >= 0) {
        char spotter[8], date[16], hhmm[8];
        time_t now = time(NULL);
        struct tm tm;
        gmtime_r(&now, &tm);
        strftime(date, sizeof date, "%d-%b-%Y", &tm);
        strftime(hhmm, sizeof hhmm, "%H%M", &tm);
        CallOf(posted % 5000 + 3000, spotter, "GFI");
        len = snprintf(line, sizeof line, "PC11^%d.%d^%s^%s^%sZ^QZL%d.%03d^%s^%s^H30^~\r\n", KHzOf(posted),
                       posted % 10, dx, date, hhmm, posted / 1000, posted % 1000, spotter, g_link);
        fd = linkFd;
      } else {
        len = snprintf(line, sizeof line, "DX %d.%d %s QZL%d.%03d\r\n", KHzOf(posted), posted % 10, dx,
                       posted / 1000, posted % 1000);
        fd = users[g_users + posted % g_posters].fd;
      }
      __atomic_store_n(&g_sent[posted], NowNs(), __ATOMIC_RELEASE);
      SendAll(fd, line, (size_t)len);
      ++posted;
    }
    if (linkFd >= 0) ServeLink(linkFd);
    usleep(200);
  }
  if (g_rate == 0) sleep((unsigned)g_seconds);
  double postSeconds = (double)(NowNs() - start) / 1e9;
  /* Let the last lines arrive. */
  long expected = (long)posted * (g_users + g_posters);
  (void)expected;
  if (linkFd >= 0) fcntl(linkFd, F_SETFL, O_NONBLOCK);
  for (int waited = 0; waited < g_wait * 10; ++waited) {
    long got = 0;
    for (int t = 0; t < g_threads; ++t) got += workers[t].received;
    if (got >= expected) break;
    usleep(100000);
  }
  long rssEnd = g_pid ? RssKb(g_pid) : -1;
  double nodeCpu = g_pid ? CpuSeconds(g_pid) - nodeCpu0 : 0, frontCpu = g_front ? CpuSeconds(g_front) - frontCpu0 : 0;
  g_stop = 1;
  for (int t = 0; t < g_threads; ++t) pthread_join(th[t], NULL);

  uint32_t* hist = calloc(kBuckets, sizeof(uint32_t));
  long got = 0, closed = 0;
  int64_t maxNs = 0;
  for (int t = 0; t < g_threads; ++t) {
    for (int b = 0; b < kBuckets; ++b) hist[b] += workers[t].hist[b];
    got += workers[t].received;
    closed += workers[t].closed;
    if (workers[t].maxNs > maxNs) maxNs = workers[t].maxNs;
  }
  printf("users %d (+%d posters), logged in in %.1f s\n", g_users, g_posters, loginSeconds);
  long dxLines = 0;
  for (int i = 0; i < total; ++i) dxLines += users[i].lines;
  printf("\"DX de\" lines received by all users: %ld\n", dxLines);
  printf("posted %d spots in %.2f s (%.0f/s)\n", posted, postSeconds, posted / postSeconds);
  long reached = 0;
  for (int k = 0; k < posted; ++k) reached += g_seen[k];
  printf("spots that reached users %ld of %d; lines expected for those %ld, received %ld (%.2f%%), connections closed %ld\n",
         reached, posted, reached * (g_users + g_posters), got,
         reached ? 100.0 * got / ((double)reached * (g_users + g_posters)) : 0.0, closed);
  if (got > 0) {
    printf("latency ms: p50 %.1f  p90 %.1f  p99 %.1f  p99.9 %.1f  max %.1f\n", Percentile(hist, got, 0.5),
           Percentile(hist, got, 0.9), Percentile(hist, got, 0.99), Percentile(hist, got, 0.999), maxNs / 1e6);
  }
  if (got > 0 && g_pid) printf("node CPU %.2f s: %.2f us per line received\n", nodeCpu, nodeCpu * 1e6 / (double)got);
  if (got > 0 && g_front) printf("qzfront CPU %.2f s: %.2f us per line received\n", frontCpu, frontCpu * 1e6 / (double)got);
  if (g_pid) printf("node RSS MB: start %.1f, users logged in %.1f, end %.1f\n", rssStart / 1024.0,
                    rssLoggedIn / 1024.0, rssEnd / 1024.0);
  return 0;
}
