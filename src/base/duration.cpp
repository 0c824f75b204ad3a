/*
 * Formats and parses Go-style duration text, and implements Duration's float conversions and
 * rounding. DurationString fills a fixed buffer from its end, peeling digits off an unsigned
 * magnitude with FormatFraction and FormatInt. ParseDuration reads one number-and-unit term at a
 * time with LeadingInt, LeadingFraction and UnitValue. It sums an unsigned total that may reach
 * 2^63, so the minimum negative duration can be parsed.
 */
#include "base/duration.h"

#include "base/time_text.h"

namespace talvor::base {
namespace {

using time_internal::LeadingInt;
using time_internal::QuoteTimeText;

// 2^63 is the magnitude of kMinDuration and the largest value an unsigned total may reach before
// the sign is applied.
constexpr uint64_t kOneShl63 = uint64_t{1} << 63;

// Writes the fraction of v/10^prec (".12345") into the tail of buf ending at w, omitting
// trailing zeros and the point when the fraction is zero. Returns the new start and v/10^prec.
std::size_t FormatFraction(char* buf, std::size_t w, uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const uint64_t digit = v % 10;
    // The lowest digit comes first, so printing starts at the first nonzero digit. For example,
    // v=1500 with prec=3 writes "5" then ".", giving ".5" and leaving v=1.
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

std::size_t FormatInt(char* buf, std::size_t w, uint64_t v) {
  // Without this, zero would produce no digits at all.
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  for (; v > 0; v /= 10) buf[--w] = static_cast<char>('0' + v % 10);
  return w;
}

// Consumes leading [0-9]* of a fraction; past the precision of uint64 further digits are dropped.
void LeadingFraction(std::string_view& s, uint64_t& x, double& scale) {
  x = 0;
  scale = 1;
  bool overflow = false;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') break;
    if (overflow) continue;
    // Checking before multiplying keeps x*10 from wrapping. Once a digit is dropped, scale stops
    // growing, so x/scale still approximates the digits that were kept.
    if (x > (kOneShl63 - 1) / 10) {
      overflow = true;
      continue;
    }
    const uint64_t y = x * 10 + static_cast<uint64_t>(c - '0');
    if (y > kOneShl63) {
      overflow = true;
      continue;
    }
    x = y;
    scale *= 10;
  }
  // Dropped digits are still consumed, so the caller resumes at the unit.
  s.remove_prefix(i);
}

uint64_t UnitValue(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;  // µs U+00B5, μs U+03BC
  if (u == "ms") return 1000 * 1000;
  if (u == "s") return static_cast<uint64_t>(kSecond.ns);
  if (u == "m") return static_cast<uint64_t>(kMinute.ns);
  if (u == "h") return static_cast<uint64_t>(kHour.ns);
  // 0 marks an unknown unit, and ParseDuration reports it as one.
  return 0;
}

Error InvalidDuration(std::string_view orig) {
  return Error::New("time: invalid duration " + QuoteTimeText(orig));
}

}  // namespace

double Duration::Seconds() const {
  // Splitting into whole seconds plus a remainder keeps the integer part exact; converting ns to
  // double directly loses precision past 2^53.
  return static_cast<double>(ns / kSecond.ns) + static_cast<double>(ns % kSecond.ns) / 1e9;
}

double Duration::Minutes() const {
  return static_cast<double>(ns / kMinute.ns) + static_cast<double>(ns % kMinute.ns) / (60 * 1e9);
}

double Duration::Hours() const {
  return static_cast<double>(ns / kHour.ns) + static_cast<double>(ns % kHour.ns) / (60 * 60 * 1e9);
}

Duration Duration::Truncate(Duration m) const {
  if (m.ns <= 0) return *this;
  // % truncates toward zero, so subtracting the remainder rounds toward zero for both signs: -1.5s
  // % 1s is -0.5s, giving -1s.
  return *this - *this % m;
}

Duration Duration::Round(Duration m) const {
  if (m.ns <= 0) return *this;
  const auto less_than_half = [](Duration x, Duration y) {
    // Compares 2x < y in unsigned arithmetic, so doubling a large x cannot overflow.
    return static_cast<uint64_t>(x.ns) + static_cast<uint64_t>(x.ns) < static_cast<uint64_t>(y.ns);
  };
  Duration r = *this % m;
  if (ns < 0) {
    // For negative d the remainder is negative; negating it gives the distance to the multiple
    // nearer zero. For -1.5s with m=1s, r becomes 0.5s, which is not below half, so d1 is -2s.
    r = -r;
    if (less_than_half(r, m)) return *this + r;
    // If d - m + r wrapped past the minimum, d1 is not below d and the result saturates.
    if (Duration d1 = *this - m + r; d1 < *this) return d1;
    return kMinDuration;
  }
  if (less_than_half(r, m)) return *this - r;
  // If the next multiple lies past the maximum, d + m - r wraps negative and the result saturates.
  // kMaxDuration - 0.25s rounded to 1s is one such case.
  if (Duration d1 = *this + m - r; d1 > *this) return d1;
  return kMaxDuration;
}

Duration Duration::Abs() const {
  if (ns >= 0) return *this;
  // Negating the minimum would wrap back to itself.
  if (*this == kMinDuration) return kMaxDuration;
  return -*this;
}

std::string DurationString(Duration d) {
  // The longest form is "-2562047h47m16.854775808s".
  char buf[32];
  std::size_t w = sizeof(buf);
  uint64_t u = static_cast<uint64_t>(d.ns);
  const bool neg = d.ns < 0;
  // Unsigned negation gives the magnitude even for kMinDuration, whose magnitude 2^63 has no int64
  // form.
  if (neg) u = 0 - u;

  if (u < static_cast<uint64_t>(kSecond.ns)) {
    // Below a second use a smaller unit so that the leading digit is not zero ("1.2ms").
    int prec = 0;
    buf[--w] = 's';
    // The 's' already written is abandoned; zero prints as "0s" directly.
    if (u == 0) return "0s";
    if (u < static_cast<uint64_t>(kMicrosecond.ns)) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < static_cast<uint64_t>(kMillisecond.ns)) {
      prec = 3;
      // The two UTF-8 bytes go in reverse order because buf fills from its end.
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    // For 1500000ns, prec 6 writes ".5" and leaves u=1, so the result is "1.5ms".
    w = FormatFraction(buf, w, u, prec);
    w = FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    // For 72h3m0.5s the nine fraction digits give ".5" and leave 259380 whole seconds, which then
    // split into 0s, 3m and 72h.
    w = FormatFraction(buf, w, u, 9);
    // u is now whole seconds.
    w = FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FormatInt(buf, w, u % 60);
      u /= 60;
      // Hours are the largest unit: days differ in length.
      if (u > 0) {
        buf[--w] = 'h';
        w = FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof(buf) - w);
}

Result<Duration> ParseDuration(std::string_view s) {
  // [-+]?([0-9]*(\.[0-9]*)?[a-z]+)+
  const std::string_view orig = s;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0", with or without a sign, is the only number allowed without a unit.
  if (s == "0") return Duration{};
  if (s.empty()) return InvalidDuration(orig);
  while (!s.empty()) {
    uint64_t v = 0;
    uint64_t f = 0;
    double scale = 1;

    // Each term must start with a digit or a point; input such as "soon" fails here.
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return InvalidDuration(orig);
    std::size_t before = s.size();
    if (!LeadingInt(s, v)) return InvalidDuration(orig);
    // pre records whether any integer digits were consumed; ".5s" has none and relies on the
    // fraction instead.
    const bool pre = before != s.size();

    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      before = s.size();
      LeadingFraction(s, f, scale);
      post = before != s.size();
    }
    if (!pre && !post) return InvalidDuration(orig);  // no digits, as in ".s"

    std::size_t i = 0;
    // The unit runs up to the next digit or point, so "10.5s4m" splits into "s" and then "m".
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '.' || (c >= '0' && c <= '9')) break;
    }
    if (i == 0) return Error::New("time: missing unit in duration " + QuoteTimeText(orig));
    const std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    const uint64_t unit = UnitValue(u);
    if (unit == 0) {
      return Error::New("time: unknown unit " + QuoteTimeText(u) + " in duration " +
                        QuoteTimeText(orig));
    }
    // Rejecting v > 2^63/unit keeps v*unit at most 2^63 without wrapping. For "3000000h", 2^63
    // divided by an hour's nanoseconds is about 2562047, so the input is rejected.
    if (v > kOneShl63 / unit) return InvalidDuration(orig);
    v *= unit;
    // The fraction adds f*unit/scale: ".5s" has f=5 and scale=10, which adds 500000000ns.
    if (f > 0) {
      // Doubles keep fractions of an hour exact to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kOneShl63) return InvalidDuration(orig);
    }
    d += v;
    // The total may equal 2^63 here so that "-9223372036854775808ns" parses; the positive limit is
    // checked only after the sign is known.
    if (d > kOneShl63) return InvalidDuration(orig);
  }
  // Unsigned 0 - d wraps to the two's-complement negative, so d = 2^63 becomes kMinDuration.
  if (neg) return Duration{static_cast<int64_t>(0 - d)};
  if (d > kOneShl63 - 1) return InvalidDuration(orig);
  return Duration{static_cast<int64_t>(d)};
}

}  // namespace talvor::base
