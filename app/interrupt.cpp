#include "app/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace veltra {
namespace {

// The handler's state. A signal handler can reach nothing else; the guard writes the path only
// while the state says there is none, and a handler reads it only after the state has said
// there is one, so the two never touch the buffer at the same time. Once a handler has taken
// the state over, the path stays as it is until the program ends: a handler running on
// another thread, or interrupting the first, removes the file as well (removing it twice does
// no harm: nothing else makes a file of that name) before it ends the program.
//
// From the guard's creation to its first WatchTemporaryFile the state is kHolding: the
// temporary file may exist before it is registered. The creating thread blocks the signals
// meanwhile, but the other threads of the process (a window's, a watch's, a link's) may take
// one: their handler leaves it in the state (kHeld + its number) and returns, and
// WatchTemporaryFile raises it again once the path is registered.
enum HandlerState : int {
  kIdle,
  kHolding,
  kArmed,
  kArmedWithPath,
  kHandling,
  kHandlingWithPath,
  kHeld,  // kHeld + n: signal n arrived while holding
};
std::atomic<int> g_state{kIdle};
char g_temp_path[kInterruptPathCapacity];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

bool IsHandling(int state) {
  return state == kHandling || state == kHandlingWithPath;
}

// The faults a program raises on itself (or is sent). Their handler only removes the temporary
// file, then lets the signal act as it did before the guard (its default, or a sanitizer's
// report), so that the program still dies by it, with its status and any core dump.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
constexpr std::size_t kFaultCount = sizeof kFaultSignals / sizeof kFaultSignals[0];
// The actions before the guard's, written before its handlers are installed.
struct sigaction g_fault_actions[kFaultCount];

struct SignalName {
  int signal_number;
  const char* name;
};

constexpr SignalName kNamedSignals[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
    {SIGPOLL, "SIGPOLL"},     {SIGPROF, "SIGPROF"}, {SIGVTALRM, "SIGVTALRM"}, {SIGXCPU, "SIGXCPU"},
    {SIGPWR, "SIGPWR"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
};

void WriteText(int fd, const char* text, std::size_t left) {
  while (left > 0) {
    const ssize_t written = ::write(fd, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// The line for a signal, built in buffer without allocating; returns its length.
std::size_t BuildInterruptedText(int signal_number, char* buffer, std::size_t capacity) {
  std::size_t length = 0;
  const auto append = [&](const char* text) {
    for (; *text != '\0' && length + 1 < capacity; ++text) buffer[length++] = *text;
  };
  append("\n Render interrupted (");
  const char* name = nullptr;
  for (const SignalName& named : kNamedSignals) {
    if (named.signal_number == signal_number) name = named.name;
  }
  if (name != nullptr) {
    append(name);
  } else {
    // A real-time signal: SIGRTMIN+n.
    append("SIGRTMIN+");
    char digits[12];
    int count = 0;
    unsigned offset = static_cast<unsigned>(signal_number - SIGRTMIN);
    do {
      digits[count++] = static_cast<char>('0' + offset % 10);
      offset /= 10;
    } while (offset != 0 && count < 11);
    while (count > 0 && length + 1 < capacity) buffer[length++] = digits[--count];
  }
  append("), no image written.\n");
  buffer[length] = '\0';
  return length;
}

std::atomic<bool> g_defer{false};
std::atomic<int> g_deferred_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Takes the state over and removes the temporary file. False when another handler had taken
// it over already (the file is removed all the same).
bool TakeOverAndRemove() {
  int previous = g_state.load();
  for (;;) {
    if (IsHandling(previous)) {
      if (previous == kHandlingWithPath) ::unlink(g_temp_path);
      return false;
    }
    const int taken = previous == kArmedWithPath ? kHandlingWithPath : kHandling;
    if (g_state.compare_exchange_weak(previous, taken)) break;
  }
  if (previous == kArmedWithPath) ::unlink(g_temp_path);
  return true;
}

// Takes the state over, removes the temporary file, writes the text and exits.
[[noreturn]] void EndWith(int fd, const char* text, std::size_t length, int status) {
  if (TakeOverAndRemove()) WriteText(fd, text, length);
  ::_exit(status);
}

// Only async-signal-safe calls: unlink, write, _exit.
void OnInterrupt(int signal_number) {
  int none = 0;
  if ((signal_number == SIGINT || signal_number == SIGTERM) && g_defer.load() &&
      g_deferred_signal.compare_exchange_strong(none, signal_number)) {
    return;
  }
  // Before the temporary file is registered, on a thread that does not hold the signals back.
  int holding = kHolding;
  if (g_state.compare_exchange_strong(holding, kHeld + signal_number)) return;
  char text[128];
  const std::size_t length = BuildInterruptedText(signal_number, text, sizeof text);
  EndWith(signal_number == SIGPIPE ? STDERR_FILENO : STDOUT_FILENO, text, length,
          InterruptedStatus(signal_number));
}

// Only async-signal-safe calls: unlink, sigaction, raise.
void OnFault(int signal_number, siginfo_t* info, void* /*context*/) {
  TakeOverAndRemove();
  for (std::size_t i = 0; i < kFaultCount; ++i) {
    if (kFaultSignals[i] == signal_number) ::sigaction(signal_number, &g_fault_actions[i], nullptr);
  }
  // A fault of an instruction comes again when the handler returns, now acted on as before; one
  // that was sent, or that returning would step over (a trap, a refused system call), is raised
  // again. It is blocked until the handler returns.
  const bool repeats = (signal_number == SIGSEGV || signal_number == SIGBUS ||
                        signal_number == SIGILL || signal_number == SIGFPE) &&
                       info != nullptr && info->si_code > 0;
  if (!repeats) ::raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, old);
}

void InstallFaultHandler(int signal_number, struct sigaction* old) {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, old);
}

}  // namespace

void DeferInterrupts(bool defer) {
  g_defer = defer;
}

int DeferredSignal() {
  return g_deferred_signal.load();
}

void EndInterrupted(int signal_number) {
  std::fflush(stdout);
  char text[128];
  const std::size_t length = BuildInterruptedText(signal_number, text, sizeof text);
  EndWith(STDOUT_FILENO, text, length, InterruptedStatus(signal_number));
}

void EndRun(const char* text, int status) {
  std::fflush(stdout);
  EndWith(STDERR_FILENO, text, std::strlen(text), status);
}

void DiscardTemporaryFile() {
  // No handler reads the path once the state is kArmed.
  int expected = kArmedWithPath;
  if (g_state.compare_exchange_strong(expected, kArmed)) ::unlink(g_temp_path);
}

std::vector<int> RenderEndingSignals() {
  std::vector<int> signals;
  for (const SignalName& named : kNamedSignals) signals.push_back(named.signal_number);
  for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) signals.push_back(rt);
  return signals;
}

std::vector<int> RenderFaultSignals() {
  return std::vector<int>(kFaultSignals, kFaultSignals + kFaultCount);
}

std::string InterruptedText(int signal_number) {
  char text[128];
  const std::size_t length = BuildInterruptedText(signal_number, text, sizeof text);
  return std::string(text, length);
}

InterruptGuard::InterruptGuard() {
  int expected = kIdle;
  if (!g_state.compare_exchange_strong(expected, kHolding)) return;
  active_ = true;
  const std::vector<int> signals = RenderEndingSignals();
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : signals) sigaddset(&held, signal_number);
  holding_ = ::pthread_sigmask(SIG_BLOCK, &held, &old_mask_) == 0;
  old_actions_.reserve(signals.size() + 1 + kFaultCount);
  for (const int signal_number : signals) {
    SavedAction saved{signal_number, {}};
    // SA_NODEFER lets a second signal reach the handler while the first is still in it.
    Install(signal_number, OnInterrupt, SA_NODEFER, &saved.action);
    old_actions_.push_back(saved);
  }
  SavedAction file_size{SIGXFSZ, {}};
  Install(SIGXFSZ, SIG_IGN, 0, &file_size.action);
  old_actions_.push_back(file_size);
  for (std::size_t i = 0; i < kFaultCount; ++i) {
    ::sigaction(kFaultSignals[i], nullptr, &g_fault_actions[i]);
    old_actions_.push_back({kFaultSignals[i], g_fault_actions[i]});
    InstallFaultHandler(kFaultSignals[i], nullptr);
  }
}

InterruptGuard::InterruptGuard(const std::string& temporary_path) : InterruptGuard() {
  WatchTemporaryFile(temporary_path);
}

InterruptGuard::~InterruptGuard() {
  if (!active_) return;
  ReleaseSignals();  // a signal held until now still reaches the handler
  // A signal held for a path never registered ends the program now.
  RaiseHeldSignal();
  for (const SavedAction& saved : old_actions_) {
    ::sigaction(saved.signal_number, &saved.action, nullptr);
  }
  int expected = g_state.load();
  while (!IsHandling(expected) && !g_state.compare_exchange_weak(expected, kIdle)) {
  }
}

void InterruptGuard::ReleaseSignals() {
  if (!holding_) return;
  holding_ = false;
  ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

bool InterruptGuard::WatchTemporaryFile(const std::string& path) {
  if (!active_) return false;
  bool watched = false;
  int expected = kArmedWithPath;
  if (g_state.compare_exchange_strong(expected, kArmed) || expected == kArmed ||
      expected == kHolding || expected >= kHeld) {
    // No handler reads the path in these states.
    const bool fits = path.size() < kInterruptPathCapacity;
    if (fits && !path.empty()) std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
    const int armed = fits && !path.empty() ? kArmedWithPath : kArmed;
    watched = fits;
    // From kHolding or kHeld + n (a signal may arrive meanwhile: try again), or kArmed.
    int now = g_state.load();
    while (!IsHandling(now) && !g_state.compare_exchange_weak(now, armed)) {
    }
    if (now >= kHeld) held_signal_ = now - kHeld;
    if (IsHandling(now)) watched = false;
  }
  ReleaseSignals();
  RaiseHeldSignal();
  return watched;
}

void InterruptGuard::RaiseHeldSignal() {
  int held = held_signal_;
  if (held == 0) {
    // Never watched: take a held signal out of the state.
    int now = g_state.load();
    while (now >= kHeld && !g_state.compare_exchange_weak(now, kArmed)) {
    }
    if (now >= kHeld) held = now - kHeld;
  }
  held_signal_ = 0;
  if (held != 0) ::raise(held);
}

}  // namespace veltra
