/* LD_PRELOAD crash points for the settings store, and a record of its whole-file checks.
   CRASH_AT_SYNC=N   the process SIGKILLs itself at its N-th fsync/fdatasync, before syncing. A regtool set
                     on an existing store syncs 4 times: 1 journal, 2 folder, 3 journal header (from here
                     on the journal is hot), 4 the store file (its new pages already written).
   CRASH_SHARE=P     instead: at its first sync a process draws; with probability P it dies at its 3rd or
                     4th sync (half each), so under load a share of the sets leaves a hot journal.
   PAUSE_EXEC=SQL    every statement starting with SQL that the program runs through sqlite3_exec waits
   PAUSE_MS=T        T ms first: "BEGIN IMMEDIATE" holds a writer that opened the store just before its
                     write turn; "SAVEPOINT" holds a writer inside its write turn before each nested write.
   PAUSE_UNTIL=F     instead of PAUSE_MS: waits until the file F exists (at most a minute), so a test decides
                     when the held process goes on.
   SQLTRACE_LOG=F    appends "pid open PATH" per sqlite3_open_v2, "pid check SQL" per quick_check or
                     integrity_check prepared, "pid rollback TEXT" when SQLite tells the log callback the
                     program set (SQLITE_CONFIG_LOG) that it rolled back a hot journal, "pid crash N"
                     before a crash, "pid pause SQL" as a statement begins to wait, to F.
   Build: gcc -shared -fPIC -O2 -o /tmp/crashpoint.so crashpoint.c -ldl (the tests build it as the
   target crashpoint). Under AddressSanitizer the program needs ASAN_OPTIONS=verify_asan_link_order=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
typedef struct sqlite3 sqlite3;
typedef struct sqlite3_stmt sqlite3_stmt;
static int syncs, target = -1;
static void *next_sym(const char *name) {
  void *p = dlsym(RTLD_NEXT, name);
  if (!p) { void *h = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD); if (h) p = dlsym(h, name); }
  return p;
}
static void note(const char *what, const char *text) {
  const char *log = getenv("SQLTRACE_LOG");
  if (!log) return;
  FILE *f = fopen(log, "a");
  if (f) { fprintf(f, "%d %s %s\n", (int)getpid(), what, text); fclose(f); }
}
static void maybe_die(void) {
  if (target < 0) {
    const char *at = getenv("CRASH_AT_SYNC"), *share = getenv("CRASH_SHARE");
    target = 0;
    if (at) target = atoi(at);
    else if (share) {
      struct timespec ts; clock_gettime(CLOCK_MONOTONIC, &ts);
      srand((unsigned)(getpid() * 2654435761u ^ (unsigned)ts.tv_nsec));
      if (rand() < atof(share) * RAND_MAX) target = 3 + rand() % 2;
    }
  }
  if (target > 0 && ++syncs == target) {
    char n[16]; snprintf(n, sizeof n, "%d", target); note("crash", n);
    raise(SIGKILL);
  }
}
int fsync(int fd) { static int (*real)(int); if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync"); maybe_die(); return real(fd); }
int fdatasync(int fd) { static int (*real)(int); if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync"); maybe_die(); return real(fd); }
int sqlite3_open_v2(const char *name, sqlite3 **db, int flags, const char *vfs) {
  static int (*real)(const char *, sqlite3 **, int, const char *);
  if (!real) real = (int (*)(const char *, sqlite3 **, int, const char *))next_sym("sqlite3_open_v2");
  note("open", name);
  return real(name, db, flags, vfs);
}
int sqlite3_prepare_v2(sqlite3 *db, const char *sql, int n, sqlite3_stmt **st, const char **tail) {
  static int (*real)(sqlite3 *, const char *, int, sqlite3_stmt **, const char **);
  if (!real) real = (int (*)(sqlite3 *, const char *, int, sqlite3_stmt **, const char **))next_sym("sqlite3_prepare_v2");
  if (sql && (strcasestr(sql, "quick_check") || strcasestr(sql, "integrity_check"))) note("check", sql);
  return real(db, sql, n, st, tail);
}
/* The program's SQLite log callback is wrapped so that roll-backs of hot journals are recorded too.
   Only SQLITE_CONFIG_LOG (16) is looked at; other options are passed on with their (at most 3) arguments. */
typedef void (*logfn)(void *, int, const char *);
static logfn user_log;
static void wrap_log(void *arg, int code, const char *msg) {
  if (code == (27 | (2 << 8))) note("rollback", msg ? msg : "");  /* SQLITE_NOTICE_RECOVER_ROLLBACK */
  if (user_log) user_log(arg, code, msg);
}
int sqlite3_config(int op, ...) {
  static int (*real)(int, ...);
  if (!real) real = (int (*)(int, ...))next_sym("sqlite3_config");
  va_list ap; va_start(ap, op);
  void *a = va_arg(ap, void *), *b = va_arg(ap, void *), *c = va_arg(ap, void *);
  va_end(ap);
  if (op == 16) { user_log = (logfn)a; return real(op, a ? (void *)wrap_log : (void *)0, b); }
  return real(op, a, b, c);
}
int sqlite3_exec(sqlite3 *db, const char *sql, int (*cb)(void *, int, char **, char **), void *arg, char **err) {
  static int (*real)(sqlite3 *, const char *, int (*)(void *, int, char **, char **), void *, char **);
  if (!real) real = (int (*)(sqlite3 *, const char *, int (*)(void *, int, char **, char **), void *, char **))next_sym("sqlite3_exec");
  const char *what = getenv("PAUSE_EXEC"), *ms = getenv("PAUSE_MS"), *until = getenv("PAUSE_UNTIL");
  if (what && (ms || until) && sql && strncmp(sql, what, strlen(what)) == 0) {
    note("pause", sql);
    if (until) {
      struct timespec tick = {0, 10000000L};
      for (int i = 0; i < 6000 && access(until, F_OK) != 0; ++i) nanosleep(&tick, 0);
    } else {
      long t = atol(ms); struct timespec ts = {t / 1000, (t % 1000) * 1000000L}; nanosleep(&ts, 0);
    }
  }
  return real(db, sql, cb, arg, err);
}
