// Text: decimal reading at the precision the text justifies, exact decimal
// writing in four layouts, radix 2/8/16 text, the debug print, and input or
// lengths far outside what a value can hold.
#include <cmath>
#include <cstring>

#include "vantrix/fxp/internal/FXPInternal.h"
#include "vantrix/fxp/tests/FxpTestSupport.h"

namespace fxptest {
namespace {

// Seed shared by the generated tests in this file; each test adds its own offset (+1, +2), so the
// streams differ from one another but every run repeats the same values.
constexpr uint64_t kTextSeed = 0x7e47ULL;

// Reads all of s as decimal text and optionally reports how many characters were consumed. The
// default maxFractionBits of -1 lets the reader choose the fraction bits from the typed digits, as
// the automatic-precision test below checks.
FXP parse(const std::string& s, int maxFractionBits = -1, size_t* used = nullptr) {
  const char* end = nullptr;
  FXP v = FXP::fromDecimalString(int(s.size()), s.data(), &end, maxFractionBits);
  // The end pointer is measured from s.data(), so the difference is the number of characters
  // consumed; a reader that takes nothing gives 0.
  if (used) *used = size_t(end - s.data());
  return v;
}

// Writes into a 4096-byte stack buffer and returns the NUL-terminated result. A text longer than
// the buffer would be cut at its last byte, as the buffer-limit test shows.
std::string dec(const FXP& v, int digits, FXP::DecimalFormat f, char sep = '.') {
  char buf[4096];
  v.toDecimalString(int(sizeof buf), buf, digits, f, sep);
  return buf;
}

// ---------------------------------------------------------------------------
// Reading decimal text

TEST(FxpDecimalRead, DocumentedResults) {
  // One expected reading: the result's wl, iwl, signedness and raw bits, plus the characters
  // consumed. The value is bits * 2^(iwl - wl). For example, "1.5" gives bits 3 with wl 2 and iwl
  // 1, so 3 * 2^-1 = 1.5; "3k" gives 375 * 2^(12 - 9) = 3000.
  struct Case {
    const char* text;
    int maxFractionBits;
    int wl, iwl;
    bool s;
    uint64_t bits;
    size_t used;
  } cases[] = {
      {"1.5", -1, 2, 1, false, 3, 3},
      {"0.1", -1, 5, -3, false, 26, 3},
      {"-2.5", -1, 4, 3, true, uint64_t(-5), 4},
      {"12.50", -1, 5, 4, false, 25, 5},
      {"3k", -1, 9, 12, false, 375, 2},
      {"12E3", -1, 9, 14, false, 375, 4},
      {"1e", -1, 1, 1, false, 1, 2},
      {"0.0010", -1, 8, -9, false, 131, 6},
      {"0.001", -1, 5, -9, false, 16, 5},
      {"2.7", 0, 1, 2, false, 1, 3},
      {"2.7", 2, 4, 2, false, 11, 3},
      {"inf", -1, 64, 32767, false, ~uint64_t(0), 3},
      {"-inf", -1, 64, 32767, true, uint64_t(1) << 63, 4},
      {"infinity", -1, 64, 32767, false, ~uint64_t(0), 3},
      {"+", -1, 64, 32767, false, ~uint64_t(0), 1},
      {"NaN", -1, 1, 1, false, 0, 3},
      {"", -1, 1, 1, false, 0, 0},
      {"x", -1, 1, 1, false, 0, 0},
      {"2Ex", -1, 1, 2, false, 1, 2},
      {"1.5m", -1, 8, -9, false, 197, 4},
      {"1.5e-3", -1, 8, -9, false, 197, 6},
      {"1.5E-3", -1, 8, -9, false, 197, 6},
      {"7da", -1, 6, 7, false, 35, 3},
      {"3k ", -1, 2, 2, false, 3, 1},
      {"-0", -1, 1, 1, true, 0, 2},
      {"0.000", -1, 1, 1, false, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 99 is a count that no case expects, so a stale starting value cannot pass a check.
    size_t used = 99;
    FXP v = parse(c.text, c.maxFractionBits, &used);
    EXPECT_TRUE(SameFields(v, c.wl, c.iwl, c.s, c.bits));
    EXPECT_EQ(used, c.used);
  }
  // Uppercase "E" with nothing after it reads as a factor of 10^18, while the table's lowercase
  // "1e" reads as plain 1.
  EXPECT_EQ(exact(parse("1E")), cpp_rational(cpp_int("1000000000000000000")));
  // A NUL ends the comparison with a special name as well.
  const char nul[] = {'i', '\0', 'x'};
  // The length covers all three bytes, but the NUL after 'i' ends the match. The lone "i" still
  // reads as +infinity (iwl 32767), with exactly one character consumed.
  const char* end = nullptr;
  FXP v = FXP::fromDecimalString(3, nul, &end, -1);
  EXPECT_EQ(v.iwl(), 32767);
  EXPECT_EQ(end, nul + 1);
}

// F = the exponent of 2 * 10^c as frexp gives it, one less for c = 0.
TEST(FxpDecimalRead, AutomaticFractionBitsFollowTheTypedDigits) {
  // 1.00...01 with c fraction digits has no finite binary expansion, so it
  // gets exactly F fraction bits: the exponent of 2 * 10^c as frexp gives it.
  for (int c = 1; c <= 18; ++c) {
    // frexp splits x into m in [0.5, 1) and a power 2^e; here x = 1 / (0.5 * 10^-c) = 2 * 10^c.
    // For c = 1, 20 = 0.625 * 2^5, so 5 fraction bits are expected. For c = 2, 200 = 0.78125 *
    // 2^8, so 8 are expected.
    int e = 0;
    double m = std::frexp(1.0 / (0.5 * std::pow(10.0, -c)), &e);
    // An m of exactly 0.5 means x is a power of two, which is the c = 0 case from the comment
    // above; one is taken off.
    int want = e - (m == 0.5 ? 1 : 0);
    // c - 1 zeros between "1." and the final 1 make c fraction digits. For example, c = 3 gives
    // "1.001".
    std::string text = "1." + std::string(size_t(c - 1), '0') + "1";
    FXP v = parse(text);
    // wl - iwl is the number of fraction bits in the result.
    ASSERT_EQ(v.wl() - v.iwl(), want) << text;
  }
  EXPECT_EQ(parse("5").wl() - parse("5").iwl(), 0);  // integers: exact, no fraction bits
}

// A generated decimal text, with its exact value and c. c counts the significant typed digits that
// lie below the decimal point once any exponent or suffix is applied.
struct DecimalText {
  std::string text;
  bool negative;
  cpp_rational value;
  int64_t c;  // typed significant fraction digits
};

// Builds an optional minus sign (one draw in three), up to 6 integer and up to 7 fraction digits,
// and one of: an "e" exponent from -4 to 4, an "m" or "k" suffix, or nothing. A quarter of the
// fraction digits are forced to zero, so trailing and inner zeros are common.
DecimalText randomDecimal(std::mt19937_64& rng) {
  DecimalText t;
  t.negative = rng() % 3 == 0;
  std::string digits;
  int intDigits = int(rng() % 7), fracDigits = int(rng() % 8);
  // At least one digit is always present, so the text is never just a sign or a suffix.
  if (intDigits == 0 && fracDigits == 0) intDigits = 1;
  std::string ip, fp;
  for (int i = 0; i < intDigits; ++i) ip += char('0' + rng() % 10);
  for (int i = 0; i < fracDigits; ++i) fp += char('0' + (rng() % 4 == 0 ? 0 : rng() % 10));
  int64_t e10 = 0;
  std::string suffix;
  switch (rng() % 4) {
    case 0: e10 = int64_t(rng() % 9) - 4; suffix = "e" + std::to_string(e10); break;
    case 1: e10 = -3; suffix = "m"; break;
    case 2: e10 = 3; suffix = "k"; break;
    default: break;
  }
  // The point is written only with fraction digits, so a text like "12." never appears.
  t.text = (t.negative ? "-" : "") + ip + (fracDigits ? "." + fp : "") + suffix;
  std::string all = ip + fp;
  // All digits form one integer scaled by 10^exponent. For example, "12.34e1" gives 1234 * 10^(1 -
  // 2) = 123.4.
  int64_t exponent = e10 - fracDigits;
  size_t first = all.find_first_not_of('0');
  cpp_int n(0);
  for (char ch : all) n = n * 10 + (ch - '0');
  t.value = exponent >= 0 ? cpp_rational(n * boost::multiprecision::pow(cpp_int(10), unsigned(exponent)))
                          : cpp_rational(n, boost::multiprecision::pow(cpp_int(10), unsigned(-exponent)));
  if (t.negative) t.value = -t.value;
  // nd counts digits from the first nonzero one, and c keeps those below the point after scaling.
  // For example, "0.0500" has all = "00500", nd = 3 and exponent -4, so c = 3; the typed trailing
  // zeros count. When exponent >= 0, c is 0.
  int64_t nd = first == std::string::npos ? 0 : int64_t(all.size() - first);
  t.c = exponent < 0 ? std::min<int64_t>(nd, -exponent) : 0;
  return t;
}

// The value read is the nearest one at the text's precision: F fraction bits
// for values of 1 or more, F significant bits below 1; F = 0 drops the
// fraction toward zero.
cpp_rational expectedRead(const cpp_rational& v, int64_t F, int64_t c) {
  // Zero reads as zero whatever the precision.
  if (v == 0) return 0;
  cpp_rational mag = v < 0 ? -v : v;
  cpp_rational r;
  // c == 0 marks an integer text, which is expected exactly. Integers wider than 64 bits are
  // covered by a separate test.
  if (c == 0) {
    r = mag;
  } else if (F == 0) {
    r = cpp_rational(floorQ(mag));
  } else {
    // P is the weight of the last kept bit: -F gives F fraction bits for magnitudes of 1 or more,
    // and below 1 F significant bits are kept. For example, "0.1" has c = 1 and F = 5, so
    // floorLog2 = -4 and P = -8. Then 0.1 * 256 = 25.6 rounds to 26, matching the table's bits 26
    // with wl 5 and iwl -3.
    int64_t P = mag >= 1 ? -F : floorLog2(mag) - F + 1;
    // Convergent rounding sends exact ties to the even multiple of 2^P.
    r = cpp_rational(roundQ(mag / pow2(P), FXP::kConvergentRound)) * pow2(P);
  }
  return v < 0 ? -r : r;
}

TEST(FxpDecimalRead, NearestValueAtTheDocumentedPrecision) {
  std::mt19937_64 rng(kTextSeed);
  for (int i = 0; i < 3000; ++i) {
    DecimalText t = randomDecimal(rng);
    // Every third text asks for a fixed fraction-bit count from 0 to 20; the rest let the reader
    // choose.
    int fixedF = (i % 3 == 0) ? int(rng() % 21) : -1;
    // The automatic count is floor(c * log2 10) + 2. For example, c = 2 gives floor(6.64) + 2 = 8.
    // The 1 used for integer texts is ignored by expectedRead, because c == 0 is exact.
    int64_t F = fixedF >= 0 ? fixedF : (t.c == 0 ? 1 : int64_t(std::floor(double(t.c) * std::log2(10.0))) + 2);
    size_t used = 0;
    FXP v = parse(t.text, fixedF, &used);
    // The whole text, including any exponent or suffix, must be consumed.
    ASSERT_EQ(used, t.text.size()) << t.text;
    ASSERT_EQ(exact(v), expectedRead(t.value, F, t.c))
        << t.text << " F=" << F << " got " << describe(v);
    // A result of zero is not checked for sign; the table shows "-0" reading as signed, so zero's
    // signedness is left out here.
    if (v.bits() != 0) {
      ASSERT_EQ(v.isSigned(), t.negative) << t.text;
    }
  }
}

// Integers wider than a word keep their top 64 bits (63 beside the sign when negative), rounded
// half to even.
TEST(FxpDecimalRead, MoreThanSixtyFourBitsRoundToEven) {
  struct Case {
    std::string text;
  } cases[] = {{"123456789012345678901234567890"},
               {"18446744073709551617"},   // 2^64 + 1: a tie, to even (2^64)
               {"18446744073709551619"},   // 2^64 + 3: a tie, to even (2^64 + 4)
               {"36893488147419103235"},   // 2^65 + 3
               {"-18446744073709551617"}};
  for (const Case& c : cases) {
    FXP v = parse(c.text);
    cpp_int n(c.text);
    cpp_int mag = n < 0 ? cpp_int(-n) : n;
    // Negative values keep 63 magnitude bits beside the sign.
    int keep = n < 0 ? 63 : 64;
    // P is the weight of the lowest kept bit. For 2^64 + 1, msb is 64 and P = 1. Then (2^64 + 1) /
    // 2 = 2^63 + 0.5 is a tie, which goes to the even 2^63, and times 2 that is 2^64.
    int64_t P = int64_t(boost::multiprecision::msb(mag)) + 1 - keep;
    cpp_rational want = cpp_rational(roundQ(cpp_rational(mag) / pow2(P), FXP::kConvergentRound)) * pow2(P);
    if (n < 0) want = -want;
    EXPECT_EQ(exact(v), want) << c.text << " got " << describe(v);
    // The rounding leaves a result that fits one machine word.
    EXPECT_LE(v.wl(), 64);
  }
}

// Hundreds of typed fraction digits ask for more fraction bits than a double
// exponent can describe; the value still keeps its 64 most significant bits.
TEST(FxpDecimalRead, LongFractionsKeepSixtyFourSignificantBits) {
  for (size_t n : {30u, 330u, 700u}) {
    for (const std::string& lead : {std::string("0."), std::string("-7.")}) {
      std::string text = lead + std::string(n, '3');
      SCOPED_TRACE(text.substr(0, 8) + "... " + std::to_string(n));
      FXP v = parse(text);
      bool neg = text[0] == '-';
      // For "-7.333...", the digits string is "7" followed by n threes, so mag is the exact
      // rational digits / 10^n.
      cpp_int digits((neg ? "7" : "") + std::string(n, '3'));
      cpp_rational mag(digits, boost::multiprecision::pow(cpp_int(10), unsigned(n)));
      int keep = neg ? 63 : 64;
      // The same top-64 (or top-63 when negative) rule as for wide integers, applied to the
      // fraction's magnitude.
      int64_t P = floorLog2(mag) + 1 - keep;
      cpp_rational want = cpp_rational(roundQ(mag / pow2(P), FXP::kConvergentRound)) * pow2(P);
      EXPECT_EQ(exact(v), neg ? -want : want) << describe(v);
    }
  }
}

TEST(FxpDecimalRead, ExponentsFarOutsideTheValueRangeAreBounded) {
  struct Case {
    const char* text;
    // Only three outcomes are possible here, because each exponent is far beyond what the value
    // range holds.
    int expect;  // 1: +inf, -1: -inf, 0: zero
  } cases[] = {{"1E999999999", 1},
               {"-1E999999999", -1},
               {"1E99999999999999999999999", 1},
               {"1E-999999999", 0},
               {"-5e-99999999999999999999", 0},
               {"1E9865", 1},
               {"1E-9866", 0},
               {"0E999999999", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FXP v = parse(c.text);
    if (c.expect == 1) {
      // These are the same +infinity fields the table gives for "inf": wl 64, iwl 32767, all bits
      // set.
      EXPECT_TRUE(SameFields(v, 64, 32767, false, ~uint64_t(0)));
    } else if (c.expect == -1) {
      EXPECT_TRUE(SameFields(v, 64, 32767, true, uint64_t(1) << 63));
    } else {
      // Only the bits are checked for zero results; their lengths and sign are not compared.
      EXPECT_EQ(v.bits(), 0u);
    }
  }
  // Far but inside: still the nearest value at the typed precision.
  for (const char* text : {"1E-9000", "3E5000", "-7.5E-1000"}) {
    SCOPED_TRACE(text);
    FXP v = parse(text);
    std::string s(text);
    // Only uppercase "E" appears in these texts, so one find splits the mantissa from the
    // exponent.
    size_t epos = s.find('E');
    int64_t e = std::stoll(s.substr(epos + 1));
    std::string mant = s.substr(0, epos);
    bool neg = mant[0] == '-';
    if (neg) mant = mant.substr(1);
    size_t dot = mant.find('.');
    int64_t fd = dot == std::string::npos ? 0 : int64_t(mant.size() - dot - 1);
    if (dot != std::string::npos) mant.erase(dot, 1);
    cpp_int n(mant);
    // ex folds the mantissa's fraction digits into the exponent. For example, "-7.5E-1000" has
    // mant "75" and fd 1, so ex = -1001.
    int64_t ex = e - fd;
    cpp_rational val = ex >= 0 ? cpp_rational(n * boost::multiprecision::pow(cpp_int(10), unsigned(ex)))
                               : cpp_rational(n, boost::multiprecision::pow(cpp_int(10), unsigned(-ex)));
    if (neg) val = -val;
    // For "-7.5E-1000", c = min(2, 1001) = 2, so F = floor(2 * 3.32) + 2 = 8 significant bits are
    // expected.
    int64_t c = ex < 0 ? std::min<int64_t>(int64_t(mant.size()), -ex) : 0;
    int64_t F = c == 0 ? 1 : int64_t(std::floor(double(c) * std::log2(10.0))) + 2;
    cpp_rational want = c == 0 ? val : expectedRead(val, F, c);
    // Integer texts such as "3E5000" are exact only within 64 significant bits. When P > 0, the
    // lower bits are rounded away half to even, as for wide integers.
    if (c == 0) {  // integers keep 64 significant bits
      cpp_rational mag = val < 0 ? -val : val;
      int64_t P = floorLog2(mag) + 1 - 64;
      if (P > 0) want = cpp_rational(roundQ(mag / pow2(P), FXP::kConvergentRound)) * pow2(P);
    }
    EXPECT_EQ(exact(v), want) << describe(v);
  }
}

// ---------------------------------------------------------------------------
// Writing decimal text

std::string exactText(const FXP& v) {
  // Builds the full decimal expansion with exact rationals. f is the number of fraction bits, so x
  // * 10^f = k * 5^f is an integer and its numerator is the digit string.
  cpp_rational x = exact(v);
  bool neg = x < 0;
  if (neg) x = -x;
  int64_t f = std::max<int64_t>(0, int64_t(v.wl()) - v.iwl());
  cpp_int scaled = numerator(x * cpp_rational(boost::multiprecision::pow(cpp_int(10), unsigned(f))));
  std::string s = scaled.str();
  if (f > 0) {
    // Pads with zeros so at least one digit stands before the point. For example, 0.25 with f = 2
    // gives "25", which becomes "025" and then "0.25".
    if (int64_t(s.size()) <= f) s = std::string(size_t(f - int64_t(s.size()) + 1), '0') + s;
    s.insert(s.size() - size_t(f), ".");
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return (neg ? "-" : "") + s;
}

// Rounds x * 10^digits half to even and splits it into integer and fraction parts. The sign is
// kept even when the rounded value is zero, matching the table's "-0.00" for -0.001.
std::string roundedText(const FXP& v, int digits) {
  cpp_rational x = exact(v);
  bool neg = x < 0;
  if (neg) x = -x;
  cpp_int p10 = boost::multiprecision::pow(cpp_int(10), unsigned(digits));
  cpp_int r = roundQ(x * cpp_rational(p10), FXP::kConvergentRound);
  std::string ip = cpp_int(r / p10).str(), fp = cpp_int(r % p10).str();
  std::string s = ip;
  // The fraction part is left-padded to exactly digits places. For example, 2.05 at 2 digits gives
  // r = 205 and fp = "5", which becomes ".05".
  if (digits > 0) s += "." + std::string(size_t(digits) - fp.size(), '0') + fp;
  return (neg ? "-" : "") + s;
}

TEST(FxpDecimalWrite, ExactExpansionAndFixedRoundingOnGeneratedValues) {
  std::mt19937_64 rng(kTextSeed + 1);
  for (int i = 0; i < 3000; ++i) {
    FXP v = randomValue(rng, -30, 70);
    // -1 digits asks for the exact expansion; 0 to 11 digits ask for half-to-even rounding at that
    // place.
    ASSERT_EQ(dec(v, -1, FXP::kFixed), exactText(v)) << describe(v);
    int digits = int(rng() % 12);
    ASSERT_EQ(dec(v, digits, FXP::kFixed), roundedText(v, digits))
        << describe(v) << " digits=" << digits;
  }
}

TEST(FxpDecimalWrite, LayoutsTable) {
  struct Case {
    double v;
    int digits;
    FXP::DecimalFormat f;
    const char* want;
  } cases[] = {
      {2.5, 2, FXP::kFixed, "2.50"},
      {2.5, -1, FXP::kFixed, "2.5"},
      {1234.5, 0, FXP::kFixed, "1234"},
      {1235.5, 0, FXP::kFixed, "1236"},
      {1200, -1, FXP::kFixed, "1200"},
      {-0.001, 2, FXP::kFixed, "-0.00"},
      {9.96, 1, FXP::kFixed, "10.0"},
      {0.5, -1, FXP::kFixed, "0.5"},
      {0, -1, FXP::kFixed, "0"},
      {0, 3, FXP::kFixed, "0.000"},
      {1234.5, 2, FXP::kScientific, "1.23E+3"},
      {1234.5, 1, FXP::kEngineering, "1.2E+3"},
      {1234.5, 1, FXP::kSI, "1.2k"},
      {0.0047, 1, FXP::kSI, "4.7m"},
      {0.5, -1, FXP::kSI, "500m"},
      {1, -1, FXP::kSI, "1E+0"},
      {12345, -1, FXP::kEngineering, "12.345E+3"},
      {999.9, 0, FXP::kEngineering, "100E+1"},
      {0.25, -1, FXP::kScientific, "2.5E-1"},
      {-3e-7, 0, FXP::kSI, "-300n"},
      {5e24, 0, FXP::kSI, "5Y"},
      {5e27, 0, FXP::kSI, "5E+27"},
      {1, 3, FXP::kScientific, "1.000E+0"},
      {0, 2, FXP::kScientific, "0.00E+0"},
  };
  // Each value is built from a double and written in the given layout. The table shows ties to
  // even ("1234"), a carry that adds a digit ("10.0"), and the fallback to E+ form when SI has no
  // prefix ("1E+0", "5E+27").
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + " " + std::to_string(c.digits) + " f=" +
                 std::to_string(c.f));
    EXPECT_EQ(dec(FXP(c.v), c.digits, c.f), c.want);
  }
  // The separator character replaces the point in both fixed and scientific layouts.
  EXPECT_EQ(dec(FXP(2.5), 2, FXP::kFixed, ','), "2,50");
  EXPECT_EQ(dec(FXP(1234.5), 2, FXP::kScientific, ','), "1,23E+3");
}

TEST(FxpDecimalWrite, ReportsAndBufferLimits) {
  ReportRecorder rec;
  EXPECT_EQ(dec(FXP(999.9), 0, FXP::kSI), "100E+1");
  EXPECT_EQ(rec.messages(),
            (std::vector<std::string>{"Exponent should be a multiple of 3 for SI notation"}));
  rec.clear();
  // A layout value outside the four known ones is reported, yet a text is still written.
  EXPECT_EQ(dec(FXP(2.5), -1, FXP::DecimalFormat(9)), "2.5");
  EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Unexpected format type"}));

  // Cut at the buffer's last byte, always NUL-terminated.
  char small[5];
  // The 'Z' fill makes any byte the writer does not touch visible.
  std::memset(small, 'Z', sizeof small);
  // Five bytes hold four characters and the NUL, so "1234.500" is cut to "1234".
  FXP(1234.5).toDecimalString(5, small, 3, FXP::kFixed, '.');
  EXPECT_STREQ(small, "1234");
  std::memset(small, 'Z', sizeof small);
  // "1.23E+3" in four bytes keeps "1.2", and the byte just past the given size stays 'Z'.
  FXP(1234.5).toDecimalString(4, small, 2, FXP::kScientific, '.');
  EXPECT_STREQ(small, "1.2");
  EXPECT_EQ(small[4], 'Z');
  // A size of 0 writes nothing, so the '1' left by the previous call survives.
  FXP(1.0).toDecimalString(0, small, 2, FXP::kFixed, '.');  // nothing written
  EXPECT_EQ(small[0], '1');
  // The string form stops at 63 characters.
  FXP tiny(uint64_t(1), 1, -99, false);
  // tiny is 1 * 2^(-99 - 1) = 2^-100, whose exact expansion is far longer than 63 characters; the
  // string form returns only its first 63.
  EXPECT_EQ(tiny.toDecimalString(-1, FXP::kFixed, '.').size(), 63u);
  EXPECT_EQ(tiny.toDecimalString(-1, FXP::kFixed, '.').substr(0, 10), "0.00000000");
}

// UnpackedDecimal keeps its digits least significant first, so the text is reversed on the way in;
// the value is digits * 10^exponent.
vantrix::UnpackedDecimal decimal(const std::string& msdFirst, int exponent) {
  vantrix::UnpackedDecimal u;
  for (auto it = msdFirst.rbegin(); it != msdFirst.rend(); ++it) u.digits.push_back(uint8_t(*it - '0'));
  u.exponent = exponent;
  return u;
}

// Reverses the digits back to most significant first and appends "e" and the exponent, for compact
// comparison.
std::string digitsOf(const vantrix::UnpackedDecimal& u) {
  std::string s;
  for (auto it = u.digits.rbegin(); it != u.digits.rend(); ++it) s += char('0' + *it);
  return s + "e" + std::to_string(u.exponent);
}

// roundAt(p) rounds to a multiple of 10^p, half to even. For example, 1234.5 at p = 0 gives 1234,
// and 99.9 carries into a new digit, stripped to 1e2.
TEST(FxpUnpackedDecimal, RoundingStrippingAndDoubling) {
  struct Round {
    const char* digits;
    int exponent;
    int p;
    const char* want;
  } rounds[] = {
      {"12345", -1, 0, "1234e0"},    // 1234.5: tie to even
      {"12355", -1, 0, "1236e0"},    // 1235.5: tie to even (up)
      {"123451", -2, 0, "1235e0"},   // 1234.51: above half
      {"999", -1, 0, "1e2"},         // 99.9: carries into a new digit
      {"5", -1, 0, "0e0"},           // 0.5: tie to the even zero
      {"15", -2, 1, "0e0"},          // far below half of 10: zero
      {"15", 0, -3, "15e0"},         // nothing to drop
      {"95", -3, -1, "1e-1"},        // 0.095 -> 0.1
  };
  for (const Round& r : rounds) {
    vantrix::UnpackedDecimal u = decimal(r.digits, r.exponent);
    u.roundAt(r.p);
    // Both zero strips run so that results compare in one normal form.
    u.stripZeros(true, true);
    EXPECT_EQ(digitsOf(u), std::string(r.want))
        << r.digits << "e" << r.exponent << " at " << r.p;
  }
  // Rounding everything away leaves no digits at all and resets the exponent to 0.
  vantrix::UnpackedDecimal gone = decimal("15", -2);
  gone.roundAt(1);
  EXPECT_TRUE(gone.digits.empty());
  EXPECT_EQ(gone.exponent, 0);
  // An all-zero list stripped from the low end keeps one 0 digit with exponent 0.
  vantrix::UnpackedDecimal z = decimal("000", 5);
  z.stripZeros(true, false);
  EXPECT_EQ(digitsOf(z), "0e0");
  vantrix::UnpackedDecimal t = decimal("0120", -2);
  // The second argument removes high-end zeros ("0120" becomes "120"); the first removes low-end
  // zeros and raises the exponent by one for each.
  t.stripZeros(false, true);
  EXPECT_EQ(digitsOf(t), "120e-2");
  t.stripZeros(true, false);
  EXPECT_EQ(digitsOf(t), "12e-1");

  ReportRecorder rec;
  vantrix::UnpackedDecimal d = decimal("75", 0);
  // false lets the number grow a digit (75 becomes 150); true keeps the digit count, so 150
  // becomes 300 in three digits.
  d.doubleDigits(false);
  EXPECT_EQ(digitsOf(d), "150e0");
  d.doubleDigits(true);
  EXPECT_EQ(digitsOf(d), "300e0");
  vantrix::UnpackedDecimal c = decimal("6", 0);
  // One digit doubled in place has no room for the carry of 12.
  c.doubleDigits(true);  // 12: the carry out is reported and dropped
  EXPECT_EQ(digitsOf(c), "2e0");
  // Position 1 is beyond the single digit, so the call is reported and the digits stay unchanged.
  c.addAt(1, 5);
  EXPECT_EQ(digitsOf(c), "2e0");
  EXPECT_EQ(rec.messages(),
            (std::vector<std::string>{"Unexpected carry out", "Position out of range"}));
}

TEST(FxpDecimalWrite, ExtremeIntegerWordLengths) {
  // +infinity is (2^64 - 1) * 2^(32767 - 64): written exactly, then cut.
  cpp_int inf = (pow2i(64) - 1) << (32767 - 64);
  EXPECT_EQ(FXP(HUGE_VAL).toDecimalString(-1, FXP::kFixed, '.'), inf.str().substr(0, 63));
  // Fields bits 1, wl 1 and iwl -32767 give 1 * 2^(-32767 - 1).
  FXP tinyTop(uint64_t(1), 1, -32767, false);  // 2^-32768
  std::vector<char> big(12000);
  // 9880 fraction digits in a 12000-byte buffer reach past the first nonzero digits.
  tinyTop.toDecimalString(int(big.size()), big.data(), 9880, FXP::kFixed, '.');
  std::string t = big.data();
  EXPECT_EQ(t.substr(0, 12), "0.0000000000");
  // The offset 2 skips "0.", and 9864 zeros follow, so the first nonzero digit is at fraction
  // place 9865.
  EXPECT_EQ(t.substr(2 + 9864, 8), "70648359");  // 2^-32768 = 7.0648359655...e-9865
  // Beyond what a decimal text can usefully expand: refused with a report.
  ReportRecorder rec;
  // With iwl 70000, the value lies beyond the range the decimal writer accepts; the writer returns
  // "0" and files one report.
  EXPECT_EQ(FXP(uint64_t(1), 1, 70000, false).toDecimalString(-1, FXP::kFixed, '.'), "0");
  EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Value out of range"}));
}

// ---------------------------------------------------------------------------
// Radix 2, 8 and 16

TEST(FxpRadixText, DocumentedTexts) {
  char buf[128];
  struct Bin {
    FXP v;
    bool show;
    const char* want;
  } bins[] = {{FXP(uint64_t(0x28), 8, 4, false), true, "0010.1000"},
              {FXP(int64_t(-3), 4, -1), true, "1.11101"},
              {FXP(uint64_t(3), 2, 4, false), true, "1100"},
              {FXP(uint64_t(3), 2, 5, false), true, "11000"},
              {FXP(uint64_t(0x28), 8, 4, false), false, "00101000"},
              {FXP(uint64_t(1), 1, 0, false), true, "0.1"}};
  for (const Bin& b : bins) {
    // With show true, the point is written where iwl places it; with show false, only the wl
    // digits are written.
    int n = b.v.toBinaryString(int(sizeof buf), buf, '.', b.show);
    EXPECT_STREQ(buf, b.want);
    // The count is the text length plus the NUL, plus one more when the point is hidden.
    EXPECT_EQ(n, int(std::strlen(b.want)) + 1 + (b.show ? 0 : 1));
    // A size of 0 with a null buffer only measures, and gives the same count.
    EXPECT_EQ(b.v.toBinaryString(0, nullptr, '.', b.show), n);
  }
  struct Hex {
    FXP v;
    bool hex;
    const char* want;
  } hexes[] = {{FXP(int64_t(-40), 8, 4), true, "D8x2^-4"},
               {FXP(uint64_t(10), 4, 2, false), true, "Ax2^-2"},
               {FXP(int64_t(-1), 6, 6), true, "FFx2^0"},
               {FXP(uint64_t(0x1FF), 9, 3, false), false, "777x2^-6"}};
  for (const Hex& h : hexes) {
    // Hex and octal text is the raw digits, then "x2^", then iwl - wl. For example, -40 in 8 bits
    // is 0xD8, with exponent 4 - 8 = -4.
    int n = h.hex ? h.v.toHexadecimalString(int(sizeof buf), buf)
                  : h.v.toOctalString(int(sizeof buf), buf);
    EXPECT_STREQ(buf, h.want);
    EXPECT_EQ(n, int(std::strlen(h.want)));
    // A negative size measures as well, and gives the same count as writing.
    EXPECT_EQ(h.hex ? h.v.toHexadecimalString(0, nullptr) : h.v.toOctalString(-1, buf), n);
  }
  // Exponent text that does not fit: digits minus one.
  EXPECT_EQ(FXP(int64_t(-40), 8, 4).toHexadecimalString(3, buf), 1);
  EXPECT_STREQ(buf, "D8");
  // Five bytes fit "D8x2" and the NUL, but not the exponent digits, so the count is again 1.
  EXPECT_EQ(FXP(int64_t(-40), 8, 4).toHexadecimalString(5, buf), 1);
  EXPECT_STREQ(buf, "D8x2");
}

TEST(FxpRadixText, ReadingTable) {
  struct Case {
    const char* text;
    // k is the number of bits per digit: 1 for binary, 3 for octal, 4 for hexadecimal.
    int k;
    bool isSigned;
    double want;
    size_t used;
  } cases[] = {
      {"1010", 1, false, 10, 4},       {"1010", 1, true, -6, 4},
      {"D8x2^-4", 4, true, -2.5, 7},   {"D8x2^-4", 4, false, 13.5, 7},
      {"-1.1", 1, false, -1.5, 4},     {"12x2^", 3, false, 10, 5},
      {"1x2", 4, false, 1, 1},         {"0010.1000", 1, false, 2.5, 9},
      {"+7", 3, false, -1, 2},  // the sign makes the top digit bit a sign bit
      {"", 4, false, 0, 0},
      {"g", 4, false, 0, 0},           {"19", 3, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    int len = int(std::strlen(c.text));
    // isSigned makes the top digit bit a sign bit. For example, "1010" reads as -6 signed and 10
    // unsigned, and "D8x2^-4" reads as -40 / 16 = -2.5 or 216 / 16 = 13.5.
    FXP v = c.k == 1 ? FXP::fromBinaryString(len, c.text, &end, c.isSigned)
            : c.k == 3 ? FXP::fromOctalString(len, c.text, &end, c.isSigned)
                       : FXP::fromHexadecimalString(len, c.text, &end, c.isSigned);
    EXPECT_EQ(v.to_float64(), c.want);
    // Reading stops at the first character that does not fit: "19" in octal takes only the "1",
    // while "12x2^" takes its bare exponent marker.
    EXPECT_EQ(size_t(end - c.text), c.used);
  }
  const char* end;
  // Four binary digits give wl 4, with iwl 4 when there is no exponent.
  EXPECT_TRUE(SameFields(FXP::fromBinaryString(4, "1010", &end, false), 4, 4, false, 10));
  // A length of 0 yields a zero with wl 64, iwl 64, signed, whatever the text holds.
  EXPECT_TRUE(SameFields(FXP::fromBinaryString(0, "1", &end, false), 64, 64, true, 0));
  // 20 hexadecimal digits: the lowest 16 bits go, ties to even, leading zeros counted.
  FXP h = FXP::fromHexadecimalString(20, "00000000000000018000", &end, false);
  // 80 digit bits keep their top 64, and iwl stays 80. The dropped 0x8000 is exactly half of the
  // lowest kept bit, so the kept 1 rounds to the even 2, while a kept 3 rounds to 4.
  EXPECT_TRUE(SameFields(h, 64, 80, false, 2));
  h = FXP::fromHexadecimalString(20, "00000000000000038000", &end, false);
  EXPECT_TRUE(SameFields(h, 64, 80, false, 4));
}

TEST(FxpRadixText, RoundTripsOfGeneratedValues) {
  std::mt19937_64 rng(kTextSeed + 2);
  char buf[512];
  for (int i = 0; i < 3000; ++i) {
    FXP v = randomValue(rng);
    const char* end;
    // The binary text, point included, is read back with the original signedness; *end == '\0'
    // proves every character was taken.
    int n = v.toBinaryString(int(sizeof buf), buf, '.', true);
    ASSERT_EQ(n, int(std::strlen(buf)) + 1);
    FXP b = FXP::fromBinaryString(int(std::strlen(buf)), buf, &end, v.isSigned());
    ASSERT_EQ(*end, '\0');
    // Reading keeps 64 digit bits, leading zeros included.
    if (std::strlen(buf) - (std::strchr(buf, '.') ? 1 : 0) <= 64) {
      ASSERT_EQ(exact(b), exact(v)) << describe(v) << " " << buf;
    }
    n = v.toHexadecimalString(int(sizeof buf), buf);
    ASSERT_EQ(n, int(std::strlen(buf)));
    // Hex text is compared on every value, since its exponent keeps the digits within what reading
    // keeps.
    FXP hx = FXP::fromHexadecimalString(n, buf, &end, v.isSigned());
    ASSERT_EQ(exact(hx), exact(v)) << describe(v) << " " << buf;
    n = v.toOctalString(int(sizeof buf), buf);
    ASSERT_EQ(n, int(std::strlen(buf)));
    FXP oc = FXP::fromOctalString(n, buf, &end, v.isSigned());
    if (v.wl() < 64) {  // 22 octal digits are 66 bits: reading keeps 64 of them
      ASSERT_EQ(exact(oc), exact(v)) << describe(v) << " " << buf;
    }
  }
}

TEST(FxpRadixText, ExponentsFarOutsideTheValueRangeAreBounded) {
  const char* end;
  const std::string big = "1x2^999999999", small = "1x2^-999999999", huge = "1x2^99999999999999999999";
  // A huge positive exponent saturates to the +infinity fields, and the whole text is still
  // consumed.
  EXPECT_TRUE(SameFields(FXP::fromHexadecimalString(int(big.size()), big.data(), &end, false), 64,
                         32767, false, ~uint64_t(0)));
  EXPECT_EQ(end, big.data() + big.size());
  EXPECT_TRUE(SameFields(FXP::fromHexadecimalString(int(huge.size()), huge.data(), &end, false),
                         64, 32767, false, ~uint64_t(0)));
  // A huge negative exponent gives zero.
  EXPECT_EQ(FXP::fromBinaryString(int(small.size()), small.data(), &end, false).bits(), 0u);
  const std::string negBig = "-1x2^999999999";
  // An explicit minus sign with a huge exponent gives the -infinity fields, even though isSigned
  // is false.
  EXPECT_TRUE(SameFields(FXP::fromOctalString(int(negBig.size()), negBig.data(), &end, false), 64,
                         32767, true, uint64_t(1) << 63));
  const std::string inside = "1x2^30000";
  // 2^30000 lies inside the range, so it is read exactly.
  EXPECT_EQ(exact(FXP::fromBinaryString(int(inside.size()), inside.data(), &end, false)),
            pow2(30000));
}

// The exponent and prefix texts go through the legacy bounded formatter:
// a text of exactly the buffer's size loses its last character to the NUL
// and still counts; a longer one answers -1. Measuring uses a scratch buffer
// of 128 bytes and reports when a text does not fit it.
TEST(FxpRadixText, BoundedFormatting) {
  struct Case {
    int size;
    std::string text;
    int want;
    const char* written;
  } cases[] = {{8, "x2^-4", 5, "x2^-4"}, {5, "x2^-4", 5, "x2^-"}, {4, "x2^-4", -1, "x2^"},
               {1, "k", 1, ""}, {1, "Ex", -1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.size));
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    // Each call writes into a buffer larger than size; the check below confirms nothing was
    // written at or past size.
    EXPECT_EQ(vantrix::fxp_internal::formatBounded(buf, c.size, "%s", c.text.c_str()), c.want);
    EXPECT_STREQ(buf, c.written);
    // buf[size] is the first byte outside the given room and must keep its 'Z'.
    EXPECT_EQ(buf[c.size], 'Z');
  }
  ReportRecorder rec;
  struct Measure {
    size_t length;
    int want;
    bool reported;
  } measures[] = {{127, 127, false}, {128, 128, true}, {129, -1, true}};
  for (const Measure& m : measures) {
    rec.clear();
    std::string text(m.length, 'a');
    // A null buffer with size 0 asks only for the length. A 128-character text is still counted
    // but reported, and a 129-character one gives -1.
    EXPECT_EQ(vantrix::fxp_internal::formatBounded(nullptr, 0, "%s", text.c_str()), m.want)
        << m.length;
    EXPECT_EQ(rec.expressions(), m.reported ? std::vector<std::string>{"buffer != NULL"}
                                            : std::vector<std::string>{})
        << m.length;
  }
}

// ---------------------------------------------------------------------------
// Debug print

TEST(FxpDebugPrint, LinesAreDecimalBinaryAndRangeSpecification) {
  struct Case {
    FXP v;
    const char* want;
  } cases[] = {
      {FXP(uint64_t(0x28), 8, 4, false),
       "2.5 0010.1000 <u,8,4> [0.000000000000,16.000000000000):0.062500000000\n"},
      {FXP(int64_t(-3), 4, -1),
       "-0.09375 1.11101 <s,4,-1> [-0.250000000000,0.250000000000):0.031250000000\n"},
      {FXP(int64_t(-128), 8, 8),
       "-128 10000000 <s,8,8> [-128.000000000000,128.000000000000):1.000000000000\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    // Each line holds the decimal text, the binary text, <sign,wl,iwl>, then [min,max):delta with
    // 12 decimals. For example, <u,8,4> spans [0,16) in steps of 2^-4 = 0.0625.
    c.v.debugDump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.want);
  }
  // The bracket part reads back as the same type.
  bool s;
  int wl, iwl;
  // The angle-bracket form gives the sign and lengths directly.
  FXP::signAndLengthsForRangeSpec("<u,8,4> [0.000000000000,16.000000000000):0.062500000000", &s,
                                  &wl, &iwl);
  EXPECT_FALSE(s);
  EXPECT_EQ(wl, 8);
  EXPECT_EQ(iwl, 4);
  // A bare range derives them: bounds of ±0.25 with a step of 2^-5 give signed, wl 4, iwl -1.
  FXP::signAndLengthsForRangeSpec("[-0.250000000000,0.250000000000):0.031250000000", &s, &wl, &iwl);
  EXPECT_TRUE(s);
  EXPECT_EQ(wl, 4);
  EXPECT_EQ(iwl, -1);
}

// ---------------------------------------------------------------------------
// Lengths outside the valid range: refused, never shifted by (UBSan watches).

TEST(FxpBadLengths, EveryWordLengthIsHandledWithoutUndefinedShifts) {
  // Lengths cycle through ordinary values and values at or near the int limits, next to every wl
  // from 0 to 65535.
  const int iwls[] = {0, 1, -1, 64, -64, 65, 4000, -4000, 32767, -32768, 70000, -70000,
                      INT32_MAX, INT32_MIN, INT32_MAX - 63, INT32_MIN + 64};
  const FXP normal(int64_t(-77), 12, 3);
  char buf[48];
  for (int wl = 0; wl <= 65535; ++wl) {
    int iwl = iwls[size_t(wl) % (sizeof iwls / sizeof iwls[0])];
    bool s = wl & 1;
    // A bit pattern of set bits shortened by wl % 64, so patterns differ along the loop.
    FXP v(~uint64_t(0) >> (wl % 64), wl, iwl, s);
    bool ovf = false;
    FXP::compare(v, normal);
    FXP(v, 8, 4, true, FXP::kSaturate, FXP::kConvergentRound, nullptr, nullptr, &ovf);
    FXP(v, 8, 4, true, FXP::kWrap, FXP::QuantizationMode(wl % 7), nullptr, nullptr, &ovf);
    FXP into(normal, wl, iwl, s, FXP::OverflowMode(wl % 3), FXP::QuantizationMode(wl % 7), nullptr,
             nullptr, &ovf);
    // Lengths 1 to 64 are the only accepted word lengths; any other is refused with the overflow
    // flag, zero bits and the requested wl kept.
    if (wl < 1 || wl > 64) {
      ASSERT_TRUE(ovf) << wl;  // refused: no value, flagged as overflow
      ASSERT_EQ(into.bits(), 0u);
      ASSERT_EQ(into.wl(), wl);
    }
    bool lost;
    // The calls from here on have no checked results; they run each operation on every length so
    // that undefined shifts would show under the sanitizer.
    v.add(normal, FXP::kConvergentRound, &lost);
    v.sub(v, FXP::kTruncate, &lost);
    v.mul(normal, FXP::kRoundTowardPosInf, &lost);
    (-v).normalize();
    v.addDelta();
    v.bit(iwl);
    v.truncate(iwl / 2, nullptr);
    v.convergentRound(iwl / 2 - 3);
    v.fracValue();
    v.to_float64();
    v.maxSignificantDecimalDigits();
    v.minValue();
    v.maxValue();
    v.toBinaryString(int(sizeof buf), buf, '.', true);
    v.toOctalString(int(sizeof buf), buf);
    v.toHexadecimalString(0, nullptr);
    // Decimal text is tried only on every seventh length and on bit positions within ±200, which
    // keeps the expansions short.
    if (wl % 7 == 0 && v.minBitPos() > -200 && v.maxBitPos() < 200)
      v.toDecimalString(int(sizeof buf), buf, wl % 5 - 1, FXP::DecimalFormat(wl % 4), '.');
  }
}

TEST(FxpBadLengths, ExtremeIntegerWordLengthsInEveryConverter) {
  const int iwls[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 1 << 30, -(1 << 30)};
  const FXP values[] = {FXP(-2.5), FXP(uint64_t(~0ull), 64, 64, false), FXP(int64_t(INT64_MIN)),
                        vantrix::FXPZero_(), FXP(HUGE_VAL)};
  bool ovf;
  for (int iwl : iwls) {
    for (int wl : {1, 8, 64}) {
      for (const FXP& v : values) {
        for (int o = 0; o <= 2; ++o)
          for (int q = 0; q <= 6; ++q) {
            FXP r(v, wl, iwl, (q & 1) != 0, FXP::OverflowMode(o), FXP::QuantizationMode(q),
                  nullptr, nullptr, &ovf);
            FXP back(r, 16, 8, true, FXP::OverflowMode(o), FXP::QuantizationMode(q), nullptr,
                     nullptr, &ovf);
            // Conversion keeps the requested lengths even at extreme iwl values.
            ASSERT_EQ(r.wl(), wl);
            ASSERT_EQ(r.iwl(), iwl);
          }
      }
      FXP e(uint64_t(1), wl, iwl, false);
      bool s;
      int w, i;
      // Derives sign and lengths from ranges whose bounds or step sit at the extreme iwl.
      FXP::signAndLengthsForRangeAndDelta(-e, e, e, &s, &w, &i, nullptr, nullptr, nullptr);
      FXP::signAndLengthsForRangeAndDelta(FXP(-1.0), FXP(1.0), e, &s, &w, &i, nullptr, nullptr,
                                          nullptr);
      FXP(FXP(0.5), FXP(-1.0), FXP(1.0), e, FXP::kSaturate, FXP::kConvergentRound);
      FXP(uint64_t(5), -e, e, FXP(1.0), FXP::kSaturate, FXP::kConvergentRound, &ovf);
      bool lost;
      e.add(FXP(1.0), FXP::kTruncate, &lost).mul(e, FXP::kRoundTowardPosInf, &lost);
      e.truncate(iwl, nullptr);
    }
  }
  // Specs with extreme or invalid lengths and ranges; each conversion only has to complete.
  const std::string specs[] = {"<s,8,2147483647>", "<u,64,-2147483648>", "<s,-5,3>",
                               "[0,1e308]:1e-308", "[-1e308,1e308):5e-324", "[0,1]:0"};
  for (const std::string& sp : specs) {
    FXP r(FXP(1.5), sp.c_str(), FXP::kSaturate, FXP::kConvergentRound);
    (void)r;
  }
}

TEST(FxpBadLengths, ConversionIntoABadWordLengthIsReported) {
  ReportRecorder rec;
  bool ovf = false;
  // wl 0 is refused: the overflow flag is set, the bits are zero, and two reports are filed, whose
  // texts are compared exactly as written.
  FXP r(FXP(1.5), 0, 4, false, FXP::kSaturate, FXP::kConvergentRound, nullptr, nullptr, &ovf);
  EXPECT_TRUE(ovf);
  EXPECT_EQ(r.bits(), 0u);
  EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Wordlenth out of range",
                                                      "Wordlength out of range"}));
  rec.clear();
  // The range-spec form with wl 0 is also refused, with at least one report.
  FXP spec(FXP(1.5), "<u,0,4>", FXP::kSaturate, FXP::kConvergentRound);
  EXPECT_EQ(spec.bits(), 0u);
  EXPECT_FALSE(rec.reports().empty());
}

}  // namespace
}  // namespace fxptest
