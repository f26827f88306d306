#include "util/json_reindenter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/json_writer.h"
#include "util/strings.h"

namespace veldrin::util {
namespace {

// Output is handed to the sink in pieces of about this size: large enough that a pipe's reader
// is woken seldom, small enough to stay in the cache.
constexpr size_t kFlushBytes = size_t{256} * 1024;
// Room for the longest fixed token: an escape written for one input byte, a literal, a colon and
// a blank.
constexpr size_t kTokenRoom = 16;

// Bytes that end a plain run inside a string: the quote, the backslash, control characters and
// every byte beyond ASCII (checked to be UTF-8, and U+2028 and U+2029 are escaped); and, when the
// text is written, the characters that are escaped on output.
constexpr std::array<bool, 256> MakeStringStops(bool emit) {
  std::array<bool, 256> t{};
  for (int i = 0; i < 0x20; ++i) t[i] = true;
  for (int i = 0x80; i < 0x100; ++i) t[i] = true;
  t['"'] = t['\\'] = true;
  if (emit) t['<'] = t['>'] = t['&'] = true;
  return t;
}
template <bool kEmit>
constexpr auto kStringStops = MakeStringStops(kEmit);

constexpr std::array<bool, 256> MakeSpaces() {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
  return t;
}
constexpr auto kSpaces = MakeSpaces();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Sixteen bytes compared at once: GCC and Clang vector types, which become SSE2 on x86-64 and
// NEON on ARM without a line of either.
using Block = signed char __attribute__((vector_size(16)));

// The stop bytes among the sixteen at `p`: bit i for byte i, 0 when there are none.
template <bool kEmit>
inline uint32_t StopMask(const char* p) {
  Block v;
  std::memcpy(&v, p, sizeof v);
  // Signed bytes below 0x20 are the control characters and every byte from 0x80 on.
  Block hit = (v < 0x20) | (v == '"') | (v == '\\');
  if constexpr (kEmit) hit |= (v == '<') | (v == '>') | (v == '&');
#if defined(__SSE2__)
  // One instruction gathers the top bit of each byte.
  return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(hit)));
#else
  uint64_t halves[2];
  std::memcpy(halves, &hit, sizeof halves);
  if ((halves[0] | halves[1]) == 0) return 0;
  uint32_t mask = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // One bit from each byte of 0x00 or 0xFF, gathered by a multiplication.
    constexpr uint64_t kHigh = 0x8080808080808080;
    constexpr uint64_t kGather = 0x0002040810204081;
    mask = static_cast<uint32_t>(((halves[0] & kHigh) * kGather) >> 56) |
           static_cast<uint32_t>(((halves[1] & kHigh) * kGather) >> 56) << 8;
  } else {
    for (int i = 0; i < 16; ++i) mask |= hit[i] != 0 ? 1u << i : 0u;
  }
  return mask;
#endif
}

// The memory of an output buffer, kept by a thread that re-encodes several pieces in turn.
struct OutputMemory {
  std::unique_ptr<char[]> data;
  size_t cap = 0;
};

// The output side of the kernel: a fixed buffer handed to the sink when it fills. Without a sink
// (validation) every write is compiled out.
template <bool kEmit>
class Output {
 public:
  Output(const TextSink* sink, std::string_view indent, size_t flush_bytes, OutputMemory& memory)
      : sink_(sink), indent_(indent), buf_(memory.data), cap_(memory.cap) {
    if constexpr (kEmit) {
      if (cap_ < flush_bytes + kTokenRoom) {
        cap_ = flush_bytes + kTokenRoom;
        buf_ = std::make_unique_for_overwrite<char[]>(cap_);
      }
      // The newline and the indent of the first levels, written as one copy of a prefix.
      blanks_.push_back('\n');
      for (int i = 0; i < 64; ++i) blanks_.append(indent);
    }
  }

  // Ensures room for n more bytes.
  void Room(size_t n) {
    if constexpr (kEmit) {
      if (cap_ - len_ < n) Grow(n);
    }
  }
  // Where the next byte goes, for a copy that may write past what it keeps (within the room).
  char* Cursor() { return kEmit ? buf_.get() + len_ : nullptr; }
  void Advance(size_t n) {
    if constexpr (kEmit) len_ += n;
  }
  void PutUnchecked(char c) {
    if constexpr (kEmit) buf_[len_++] = c;
  }
  void PutUnchecked(std::string_view s) {
    if constexpr (kEmit) {
      std::memcpy(buf_.get() + len_, s.data(), s.size());
      len_ += s.size();
    }
  }
  void Put(std::string_view s) {
    if constexpr (kEmit) {
      Room(s.size());
      PutUnchecked(s);
    }
  }
  void Newline(size_t depth) {
    if constexpr (kEmit) {
      if (indent_.empty()) return;
      const size_t n = 1 + depth * indent_.size();
      while (blanks_.size() < n) blanks_.append(indent_);
      Put(std::string_view(blanks_).substr(0, n));
    }
  }
  void Flush() {
    if constexpr (kEmit) {
      if (len_ == 0) return;
      (*sink_)(std::string_view(buf_.get(), len_));
      len_ = 0;
    }
  }
  [[nodiscard]] bool Indented() const { return !indent_.empty(); }

 private:
  void Grow(size_t n) {
    Flush();
    if (n <= cap_) return;
    cap_ = n;
    buf_ = std::make_unique_for_overwrite<char[]>(cap_);
  }

  const TextSink* sink_;
  std::string_view indent_;
  std::unique_ptr<char[]>& buf_;
  size_t& cap_;
  size_t len_ = 0;
  std::string blanks_;
};

tl::unexpected<util::Error> ScanError(std::string_view in, size_t pos, std::string_view what) {
  if (pos < in.size() && what.rfind("unexpected", 0) != 0) {
    const auto c = static_cast<unsigned char>(in[pos]);
    const std::string shown = c >= 0x20 && c < 0x7F
                                  ? fmt::format("'{}'", static_cast<char>(c))
                                  : EscapeControls(in.substr(pos, 1), {.non_ascii = true});
    return FailKind(ErrorKind::kParse, "invalid character {} {} (offset {})", shown, what, pos);
  }
  return FailKind(ErrorKind::kParse, "{}", what);
}

}  // namespace

// The bytes of a text that is still arriving, shared by the thread that receives it and the one
// that checks it.
struct JSONArrivalCheck::State {
  const char* text = nullptr;
  size_t expected = 0;
  std::mutex mu;
  std::condition_variable cv;
  size_t arrived = 0;
  bool ended = false;
  // The length the waiting checker needs before it is woken; 0 while nobody waits.
  size_t wake_at = 0;
  size_t resume_every = 0;
  // Written by the checking thread alone, read once it has ended.
  std::vector<JSONResumePoint> resume_points;
  std::optional<Status> result;
  std::thread thread;

  // Waits until the first `want` bytes are in place or no more come; returns how many are.
  size_t WaitFor(size_t want) {
    // Woken in steps, not for every piece the network hands over.
    constexpr size_t kStep = size_t{256} * 1024;
    std::unique_lock lock(mu);
    const size_t enough = std::max(want, std::min(want + kStep, expected));
    while (arrived < enough && !ended) {
      wake_at = enough;
      cv.wait(lock);
    }
    wake_at = 0;
    return arrived;
  }
};

namespace {

// Where a scan starts and ends: at the start of the text or at a resume point (with the
// containers open there), and at the end of the value or at the next resume point.
struct ScanRange {
  size_t start = 0;
  std::string_view open;
  size_t stop = std::string_view::npos;
};

// Scans one value (with `whole`, only white space may follow it) and writes it re-indented. The
// position stays in a local of this one function so that it lives in a register; every token
// makes one room check before it is written. With `kArriving` the text is still being received:
// the bytes known to be in place are those below `n`, and asking for more waits for them; the
// resume points are noted on the way.
template <bool kEmit, bool kArriving = false>
Result<size_t> Scan(std::string_view in, std::string_view indent, const TextSink* sink, bool whole,
                    JSONArrivalCheck::State* arriving = nullptr, const ScanRange& range = {},
                    size_t flush_bytes = kFlushBytes, OutputMemory* memory = nullptr) {
  const char* const s = in.data();
  size_t n = in.size();
  size_t pos = range.start;
  OutputMemory own;
  Output<kEmit> out(sink, indent, flush_bytes, memory != nullptr ? *memory : own);
  // The open containers, innermost last: '{' or '['.
  std::array<char, kMaxJSONDepth> stack;
  size_t depth = range.open.size();
  std::copy(range.open.begin(), range.open.end(), stack.begin());
  size_t next_resume = 0;
  if constexpr (kArriving) next_resume = arriving->resume_every;
  // True when the first x bytes are there (waiting for them while they arrive).
  auto more = [&](size_t x) __attribute__((always_inline))->bool {
    if constexpr (kArriving) {
      if (x > n) n = arriving->WaitFor(x);
    }
    return x <= n;
  };
  // The position is passed by value so that it never leaves a register for the error path.
  auto fail = [s, &n](size_t at, std::string_view what) {
    return ScanError(std::string_view(s, n), at, what);
  };
  auto skip_space = [&]() __attribute__((always_inline)) {
    while (more(pos + 1) && kSpaces[static_cast<unsigned char>(s[pos])]) ++pos;
  };

  auto scan_string = [&]() __attribute__((always_inline))->Status {
    ++pos;  // the opening quote
    out.Room(1);
    out.PutUnchecked('"');
    while (true) {
      // Sixteen bytes at a time, each block copied whole and kept up to its first stop byte.
      while (more(pos + 16)) {
        const uint32_t mask = StopMask<kEmit>(s + pos);
        out.Room(16);
        if constexpr (kEmit) std::memcpy(out.Cursor(), s + pos, 16);
        if (mask != 0) {
          const auto k = static_cast<size_t>(std::countr_zero(mask));
          out.Advance(k);
          pos += k;
          break;
        }
        out.Advance(16);
        pos += 16;
      }
      if (!more(pos + 16)) {
        const size_t run = pos;
        while (more(pos + 1) && !kStringStops<kEmit>[static_cast<unsigned char>(s[pos])]) ++pos;
        if (pos > run) out.Put(std::string_view(s + run, pos - run));
      }
      if (!more(pos + 1)) return fail(pos, "unexpected end of JSON input");
      const auto c = static_cast<unsigned char>(s[pos]);
      out.Room(kTokenRoom);
      if (c == '"') {
        ++pos;
        out.PutUnchecked('"');
        return {};
      }
      if (c == '\\') {
        if (!more(pos + 2)) return fail(pos, "unexpected end of JSON input");
        const char e = s[pos + 1];
        size_t len = 2;
        if (e == 'u') {
          if (!more(pos + 6)) return fail(pos, "unexpected end of JSON input");
          for (size_t i = 2; i < 6; ++i) {
            if (!IsHexDigit(s[pos + i])) return fail(pos, "in \\u hexadecimal character escape");
          }
          len = 6;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return fail(pos, "in string escape code");
        }
        out.PutUnchecked(std::string_view(s + pos, len));
        pos += len;
        continue;
      }
      if (c < 0x20) return fail(pos, "in string literal");
      if (c >= 0x80) {
        // Invalid UTF-8 is written as U+FFFD, one per byte, as the writer does.
        more(pos + 4);
        const size_t len = Utf8SequenceLength(std::string_view(s + pos, n - pos));
        if (len == 0) {
          out.PutUnchecked("\\ufffd");
          ++pos;
        } else if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[pos + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[pos + 2]) & 0xFE) == 0xA8) {
          out.PutUnchecked(static_cast<unsigned char>(s[pos + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
          pos += 3;
        } else {
          out.PutUnchecked(std::string_view(s + pos, len));
          pos += len;
        }
        continue;
      }
      // "<", ">" or "&", as the writer escapes them.
      out.PutUnchecked(c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026");
      ++pos;
    }
  };

  auto scan_number = [&]() __attribute__((always_inline))->Status {
    const size_t start = pos;
    if (s[pos] == '-') ++pos;
    if (!more(pos + 1) || !IsDigit(s[pos])) return fail(pos, "in numeric literal");
    if (s[pos] == '0') {
      ++pos;
    } else {
      while (more(pos + 1) && IsDigit(s[pos])) ++pos;
    }
    if (more(pos + 1) && s[pos] == '.') {
      ++pos;
      if (!more(pos + 1) || !IsDigit(s[pos])) {
        return fail(pos, "after decimal point in numeric literal");
      }
      while (more(pos + 1) && IsDigit(s[pos])) ++pos;
    }
    if (more(pos + 1) && (s[pos] == 'e' || s[pos] == 'E')) {
      ++pos;
      if (more(pos + 1) && (s[pos] == '+' || s[pos] == '-')) ++pos;
      if (!more(pos + 1) || !IsDigit(s[pos])) return fail(pos, "in exponent of numeric literal");
      while (more(pos + 1) && IsDigit(s[pos])) ++pos;
    }
    const size_t len = pos - start;
    if (len <= 16 && start + 16 <= n) {
      // A short number is copied as one block, like a string's run.
      out.Room(16);
      if constexpr (kEmit) std::memcpy(out.Cursor(), s + start, 16);
      out.Advance(len);
    } else {
      out.Put(std::string_view(s + start, len));
    }
    return {};
  };

  auto scan_scalar = [&](char c) __attribute__((always_inline))->Status {
    if (c == '"') return scan_string();
    if (c == '-' || IsDigit(c)) return scan_number();
    for (std::string_view lit :
         {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (c == lit[0]) {
        more(pos + lit.size());
        if (std::string_view(s, n).substr(pos, lit.size()) != lit) return fail(pos, "in literal");
        pos += lit.size();
        out.Room(kTokenRoom);
        out.PutUnchecked(lit);
        return {};
      }
    }
    return fail(pos, "looking for beginning of value");
  };

  enum class Step { kValue, kKey, kAfterValue };
  Step step = depth == 0 ? Step::kValue : Step::kAfterValue;
  bool done = false;
  while (!done) {
    switch (step) {
      case Step::kValue: {
        skip_space();
        if (!more(pos + 1)) return fail(pos, "unexpected end of JSON input");
        const char c = s[pos];
        if (c == '{' || c == '[') {
          const char close = c == '{' ? '}' : ']';
          ++pos;
          out.Room(2);
          out.PutUnchecked(c);
          skip_space();
          if (more(pos + 1) && s[pos] == close) {
            ++pos;
            out.PutUnchecked(close);
            step = Step::kAfterValue;
            break;
          }
          if (depth >= kMaxJSONDepth) return fail(pos, "exceeded max depth");
          stack[depth++] = c;
          out.Newline(depth);
          step = c == '{' ? Step::kKey : Step::kValue;
          break;
        }
        VELDRIN_TRY(scan_scalar(c));
        step = Step::kAfterValue;
        break;
      }
      case Step::kKey: {
        skip_space();
        if (!more(pos + 1)) return fail(pos, "unexpected end of JSON input");
        if (s[pos] != '"') return fail(pos, "looking for beginning of object key string");
        VELDRIN_TRY(scan_string());
        skip_space();
        if (!more(pos + 1)) return fail(pos, "unexpected end of JSON input");
        if (s[pos] != ':') return fail(pos, "after object key");
        ++pos;
        out.Room(2);
        out.PutUnchecked(':');
        if (out.Indented()) out.PutUnchecked(' ');
        step = Step::kValue;
        break;
      }
      case Step::kAfterValue: {
        if (depth == 0 || pos == range.stop) {
          done = true;
          break;
        }
        if constexpr (kArriving) {
          if (pos >= next_resume) {
            arriving->resume_points.push_back({pos, std::string(stack.data(), depth)});
            next_resume = pos + arriving->resume_every;
          }
        }
        skip_space();
        if (!more(pos + 1)) return fail(pos, "unexpected end of JSON input");
        const char c = s[pos];
        const char open = stack[depth - 1];
        if (c == ',') {
          ++pos;
          out.Room(1);
          out.PutUnchecked(',');
          out.Newline(depth);
          step = open == '{' ? Step::kKey : Step::kValue;
        } else if (c == (open == '{' ? '}' : ']')) {
          ++pos;
          --depth;
          out.Newline(depth);
          out.Room(1);
          out.PutUnchecked(c);
        } else {
          return fail(pos, open == '{' ? "after object key:value pair" : "after array element");
        }
        break;
      }
    }
  }
  if (whole) {
    skip_space();
    if (more(pos + 1)) return fail(pos, "invalid character after top-level value");
  }
  out.Flush();
  return pos;
}

}  // namespace

Status ValidateJSON(std::string_view text) {
  VELDRIN_TRY(Scan<false>(text, "", nullptr, true));
  return {};
}

JSONArrivalCheck::JSONArrivalCheck(const char* text, size_t expected, size_t resume_every)
    : state_(std::make_unique<State>()) {
  state_->text = text;
  state_->expected = expected;
  state_->resume_every = std::max<size_t>(resume_every, 1);
  state_->thread = std::thread([state = state_.get()] {
    Status result = [state]() -> Status {
      // The view starts empty: the bytes in place are what the arrival tells.
      const std::string_view none(state->text, size_t{0});
      VELDRIN_TRY((Scan<false, true>(none, "", nullptr, true, state)));
      return {};
    }();
    std::lock_guard lock(state->mu);
    state->result = std::move(result);
  });
}

JSONArrivalCheck::~JSONArrivalCheck() {
  if (!state_->thread.joinable()) return;
  // Abandoned: the text stops where it is, the check ends on it and its result goes unread.
  {
    std::lock_guard lock(state_->mu);
    state_->ended = true;
  }
  state_->cv.notify_one();
  state_->thread.join();
}

size_t JSONArrivalCheck::expected() const { return state_->expected; }

void JSONArrivalCheck::Arrived(size_t total) {
  bool wake = false;
  {
    std::lock_guard lock(state_->mu);
    state_->arrived = total;
    wake = state_->wake_at != 0 && total >= state_->wake_at;
  }
  if (wake) state_->cv.notify_one();
}

JSONCheck JSONArrivalCheck::Finish(size_t total) {
  {
    std::lock_guard lock(state_->mu);
    state_->arrived = total;
    state_->ended = true;
  }
  state_->cv.notify_one();
  state_->thread.join();
  JSONCheck check{std::move(*state_->result), {}};
  if (check.status) check.resume_points = std::move(state_->resume_points);
  return check;
}

Result<size_t> FirstJSONValueEnd(std::string_view text) {
  return Scan<false>(text, "", nullptr, false);
}

Status ReformatJSON(std::string_view text, std::string_view indent, const TextSink& sink) {
  VELDRIN_TRY(Scan<true>(text, indent, &sink, true));
  return {};
}

Result<std::string> ReformatJSON(std::string_view text, std::string_view indent) {
  std::string out;
  out.reserve(text.size());
  const TextSink sink = [&out](std::string_view piece) { out.append(piece); };
  VELDRIN_TRY(ReformatJSON(text, indent, sink));
  return out;
}

namespace {

// Each thread keeps up to this much of its piece's output until the pieces before it are out; a
// piece whose output is larger waits for its turn there and writes the rest as it goes.
constexpr size_t kPieceBytes = size_t{512} * 1024;
constexpr unsigned kMaxThreads = 4;

// The pieces of a checked text between its resume points, re-encoded by several threads at once
// and handed to the sink strictly in order, one piece at a time.
class PieceWriter {
 public:
  PieceWriter(std::string_view text, std::string_view indent, const TextSink& sink,
              const std::vector<JSONResumePoint>& points)
      : text_(text), indent_(indent), sink_(sink), points_(points) {}

  Status Run(unsigned threads) {
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([this] { Work(); });
    Work();
    for (auto& t : helpers) t.join();
    if (error_) return tl::unexpected(std::move(*error_));
    return {};
  }

 private:
  void Work() {
    const size_t pieces = points_.size() + 1;
    OutputMemory memory;
    for (size_t i; !failed_ && (i = next_.fetch_add(1)) < pieces;) {
      bool turn = false;
      const TextSink piece_sink = [&](std::string_view out) {
        if (!turn) turn = WaitTurn(i);
        if (turn) sink_(out);
      };
      ScanRange range;
      if (i > 0) range = {points_[i - 1].offset, points_[i - 1].open, std::string_view::npos};
      if (i < points_.size()) range.stop = points_[i].offset;
      const bool last = i == points_.size();
      auto done =
          Scan<true>(text_, indent_, &piece_sink, last, nullptr, range, kPieceBytes, &memory);
      if (!turn) turn = WaitTurn(i);
      std::lock_guard lock(mu_);
      // Pieces end in order, so the first error kept is the one the text meets first.
      if (!done && turn) {
        error_ = std::move(done.error());
        failed_ = true;
      }
      ++turn_;
      cv_.notify_all();
    }
  }

  // Waits until piece i is the next to go out; false when an earlier piece failed.
  bool WaitTurn(size_t i) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return turn_ == i || error_.has_value(); });
    return !error_.has_value();
  }

  std::string_view text_;
  std::string_view indent_;
  const TextSink& sink_;
  const std::vector<JSONResumePoint>& points_;
  std::atomic<size_t> next_{0};
  // Set with `error_`, read without the lock: no piece is begun after a failure.
  std::atomic<bool> failed_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  size_t turn_ = 0;
  std::optional<Error> error_;
};

}  // namespace

Status ReformatJSON(std::string_view text, std::string_view indent, const TextSink& sink,
                    const std::vector<JSONResumePoint>& points, unsigned threads) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  if (points.empty() || threads < 2) return ReformatJSON(text, indent, sink);
  return PieceWriter(text, indent, sink, points).Run(threads);
}

}  // namespace veldrin::util
