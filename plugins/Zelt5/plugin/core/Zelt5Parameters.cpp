/*
 * Reads the plug-in parameter string into a PluginParameters record and produces log-safe copies
 * of parameter strings and command lines. ParseParameters asks a ParameterTree for each known key
 * in a fixed order. It turns element content and attributes into fields through the small readers
 * here: clamped integers, exact or case-free word matches and mode tables. Stored passwords go to
 * ReadPassword, which descrambles them when marked. The masking functions work on the raw text
 * without a parse, replacing secret characters with '*' while every other character keeps its
 * place.
 */
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "plugins/Zelt5/plugin/core/Zelt5ParameterTree.h"
#include "plugins/Zelt5/plugin/core/Zelt5Scrambler.h"

namespace Zelt5 {
namespace {

// The C library's reading of a number in a base (0: by its prefix) from the
// start of the text: leading white space, a sign, digits up to the first
// other character; 0 without digits.
int64_t ReadInteger(const std::u16string &text, int base) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  // No end pointer is kept, so trailing text is ignored and text without leading digits gives 0;
  // on overflow strtoll saturates at the 64-bit limits.
  return std::strtoll(narrow.c_str(), nullptr, base);
}

// Clamps the 64-bit reading into the int32 range instead of wrapping, so "3000000000" gives
// INT32_MAX.
int32_t ReadInt32(const std::u16string &text, int base) {
  int64_t v = ReadInteger(text, base);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Equal when NoCaseLess orders neither text before the other.
bool EqualsNoCase(const std::u16string &a, const std::u16string &b) {
  NoCaseLess less;
  return !less(a, b) && !less(b, a);
}

}  // namespace

int32_t CorbaMethodFromName(const std::u16string &name) {
  if (name == u"nameserver") return kNameServer;
  if (name == u"nameserverurl") return kNameServerUrl;
  if (name == u"locator") return kLocator;
  if (name == u"file") return kIorFile;
  if (name == u"sessionior") return kSessionIor;
  return kNoConnection;
}

// Each level adds one more low bit, so a higher level's mask holds every bit of the lower ones.
uint32_t DebugLevelToInfoMask(int32_t level) {
  switch (level) {
    case 1: return 0x1;
    case 2: return 0x3;
    case 3: return 0x7;
    default: return 0;
  }
}

void SetCacheMeasurementMode(PluginParameters &record, const std::u16string &name) {
  if (name == u"byquery") record.cacheMeasurement = kCacheMeasurementByQuery;
  else if (name == u"byvaluematrix") record.cacheMeasurement = kCacheMeasurementByValueMatrix;
  else if (name == u"no") record.cacheMeasurement = kCacheMeasurementNo;
  else if (name == u"bydatatypequery") record.cacheMeasurement = kCacheMeasurementByDataTypeQuery;
  else if (name == u"metaonly") record.cacheMeasurement = kCacheMeasurementMetaOnly;
}

// Only the first pwd element of text is read here; ParseParameters calls it again for each later
// pwd element so that the last one decides.
std::u16string ReadPassword(const std::u16string &text) {
  ParameterTree reader(text, true);
  std::u16string content;
  AttributeMap attributes;
  if (!reader.GetAttributes(u"pwd", content, attributes)) return {};
  auto c = attributes.find(u"c");
  // Any other value of c, or no c at all, returns the content as written, so hex text without
  // c='1' stays hex.
  if (c != attributes.end() && ReadInteger(c->second, 10) == 1) return DescramblePassword(content);
  return content;
}

// Each key only touches its own fields, so a key missing from text keeps the record's earlier
// value; content and attrs always hold the element last found by key.
void ParseParameters(PluginParameters &r, const std::u16string &text) {
  ParameterTree reader(text, true);
  std::u16string content;
  AttributeMap attrs;
  // attrs is cleared first so attributes of an earlier key never answer the lookups for this one.
  auto key = [&](const char16_t *name) {
    attrs.clear();
    return reader.GetAttributes(name, content, attrs);
  };
  // value is left untouched when the attribute is missing, so a caller needing a default must set
  // it beforehand.
  auto attr = [&](const char16_t *name, std::u16string &value) {
    auto it = attrs.find(name);
    if (it == attrs.end()) return false;
    value = it->second;
    return true;
  };
  std::u16string a;

  if (key(u"cfg")) {
    r.logFile = content;
    // A cfg element always resets the level, so a cfg without loglevel means level 0 even after an
    // earlier string set one.
    r.logLevel = 0;
    // Clamped to 0..3: '7' gives 3 and '-2' gives 0.
    if (attr(u"loglevel", a)) r.logLevel = std::min(3, std::max(0, ReadInt32(a, 10)));
    // Base 0 lets the mask be written in hex or octal; '0x12' gives 18.
    if (attr(u"outbitmask", a)) r.outBitMask = ReadInt32(a, 0);
  }
  if (key(u"geninvsql")) {
    r.genInvSql = content;
    // Cleared because attr leaves a untouched when 'all' is absent, which would otherwise reuse
    // the previous attribute's text.
    a.clear();
    attr(u"all", a);
    r.genInvSqlAll = EqualsNoCase(a, u"yes");
  }
  if (key(u"benchmarkcalls")) r.benchmarkCalls = content == u"yes";
  if (key(u"usequerytobrowse")) {
    // Exact words only: 'no' gives 1, 'ext' gives 3, and any other content, including 'No' or
    // empty, gives 2.
    r.browseMode = content == u"no" ? 1 : content == u"ext" ? 3 : 2;
    if (attr(u"asterix", a)) r.asterix = EqualsNoCase(a, u"yes");
  }
  // Only the exact word 'no' switches these off; empty content keeps them on.
  if (key(u"globalcommit")) r.globalCommit = content != u"no";
  if (key(u"querysubmatrixandlocalcolumn")) r.querySubMatrixAndLocalColumn = content != u"no";
  if (key(u"cacheentitiesforsession")) r.cacheEntitiesForSession = content;
  // ApplicationStructure, matched through EqualsNoCase, selects 2; anything else selects 1.
  if (key(u"modelaccess")) r.modelAccess = EqualsNoCase(content, u"ApplicationStructure") ? 2 : 1;
  if (key(u"corba")) {
    r.corbaText = content;
    // A corba element without typ means a session IOR; an unknown typ gives kNoConnection, whose
    // target is cleared below.
    r.corbaMethod = attr(u"typ", a) ? CorbaMethodFromName(a) : kSessionIor;
    // The element content is itself read as a parameter string to find server and path.
    ParameterTree corba(content, true);
    switch (r.corbaMethod) {
      case kNameServer:
      case kNameServerUrl:
      case kLocator: {
        std::u16string server, port;
        AttributeMap serverAttrs;
        corba.GetAttributes(u"server", server, serverAttrs);
        auto p = serverAttrs.find(u"port");
        if (p != serverAttrs.end()) port = p->second;
        // Empty parts are kept: a locator without path gives "h(900):", and a server without port
        // gives "name():path".
        r.connectTarget = server + u"(" + port + u"):" + corba.GetValue(u"path");
        break;
      }
      case kIorFile: r.connectTarget = corba.GetValue(u"path"); break;
      // A fixed label; the reference text itself stays in corbaText.
      case kSessionIor: r.connectTarget = u"IOR/URL"; break;
      default: r.connectTarget.clear();
    }
  }
  if (key(u"user")) r.user = content;
  if (key(u"openmode")) r.openMode = XmlUnescape(content);
  if (key(u"additionalauth")) r.additionalAuth = XmlUnescape(content);
  if (key(u"setinversereferences")) r.setInverseReferences = content == u"yes";
  if (key(u"ignorevalueflags")) r.ignoreValueFlags = content == u"yes";
  if (key(u"usegetvalueseqforlc")) r.useGetValueSeqForLc = content != u"no";
  if (key(u"usevaluematrix")) {
    if (attr(u"maxstringsize", a)) r.maxStringSize = ReadInt32(a, 10);
    if (attr(u"maxtransportbytes", a)) r.maxTransportBytes = ReadInteger(a, 10);
    // The element's own content sets the mode; maxTransportBytes is read as 64-bit and not
    // clamped, while maxStringSize is clamped to int32.
    r.valueMatrixMode = ReadInt32(content, 10);
  }
  if (key(u"cachemeasurement")) {
    // Reset first because SetCacheMeasurementMode ignores unknown names, so unrecognised content
    // gives kCacheMeasurementMetaOnly instead of the earlier mode.
    r.cacheMeasurement = kCacheMeasurementMetaOnly;
    SetCacheMeasurementMode(r, content);
  }
  if (key(u"attributesbyqueryinterface")) r.attributesByQueryInterface = content != u"no";
  if (key(u"contextparameter")) r.contextParameter = content;
  if (key(u"orderbyattributes")) r.orderByAttributes = content;
  if (key(u"serversupportsunicode")) {
    r.serverSupportsUnicode = content == u"yes";
    // Marks that the key was present, apart from what its value says.
    r.serverSupportsUnicodeGiven = true;
  }
  if (key(u"blobandbytestreamattributes")) r.blobAndByteStreamAttributes = content == u"yes";
  if (key(u"useattributeinvalidflag")) r.useAttributeInvalidFlag = content == u"yes";
  if (key(u"authtoken")) r.authToken = content;
  if (key(u"basemodelversion")) r.baseModelVersion = content;
  if (key(u"createcosession")) r.createCoSession = content == u"yes";
  if (key(u"closesessiononclose")) r.closeSessionOnClose = content != u"no";
  if (key(u"supplementenumsbyoocalls")) r.supplementEnumsByOoCalls = content != u"no";
  if (key(u"writemetausingapplelemaccess")) {
    // bulk follows the main switch unless a bulk attribute overrides it, as with bulk='no' and
    // content yes.
    r.writeMetaUsingApplElemAccess = r.bulk = content == u"yes";
    if (attr(u"bulk", a)) r.bulk = a == u"yes";
  }
  if (key(u"ignoresequenceattributes")) r.ignoreSequenceAttributes = content == u"yes";
  if (key(u"classicmodejoins")) r.classicModeJoins = content == u"yes";
  if (key(u"addclientinfotoken")) r.addClientInfoToken = content == u"yes";
  if (key(u"autogroupbyforspecialattributes")) r.autoGroupByForSpecialAttributes = content != u"no";
  if (key(u"supressunitandquantitymqnrelation")) r.supressUnitAndQuantityMqnRelation = content == u"yes";
  if (key(u"pwd")) {
    r.password = ReadPassword(text);
    // The last "pwd" element decides.
    ParameterTree walk(text, true);
    // seen counts pwd tags; the first was read just above, so only the second and later ones are
    // re-read, each replacing the password.
    int seen = 0;
    while (walk.NextTag()) {
      if (walk.TagName() != u"pwd" || ++seen < 2) continue;
      // The element is rebuilt with its raw attribute text so that ReadPassword sees this
      // element's c attribute, not the first one's.
      r.password = ReadPassword(FormatElement(u"pwd", walk.TagContent(), walk.TagAttributeText()));
    }
  }
}

std::u16string MaskedSecret(const std::u16string &secret) {
  // The count is capped at 30, so a long secret's length does not show: 40 characters give 30
  // stars.
  return std::u16string(std::min<size_t>(secret.size(), 30), u'*');
}

std::u16string MaskCommandLineSecrets(const std::u16string &text) {
  std::u16string out = text;
  bool maskNext = false;
  size_t pos = 0;
  while (pos < out.size()) {
    while (pos < out.size() && (out[pos] == u' ' || out[pos] == u'\t')) ++pos;
    if (pos == out.size()) break;
    // One token: quoted spans join with what surrounds them, as the
    // command-line tokenizer reads them.
    const size_t start = pos;
    std::u16string token;
    bool quoted = false;
    // A quote toggles quoting and is dropped from token, so a quoted "/auth" still compares equal;
    // while quoted, blanks stay inside the token.
    for (; pos < out.size() && (quoted || (out[pos] != u' ' && out[pos] != u'\t')); ++pos) {
      if (out[pos] == u'"') {
        quoted = !quoted;
      } else {
        token += out[pos];
      }
    }
    const size_t end = pos;
    auto maskSpan = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        // Quotes are kept so the masked line keeps its shape, for example "a b" in quotes becomes
        // three stars in quotes.
        if (out[i] != u'"') out[i] = u'*';
      }
    };
    if (maskNext) {
      maskSpan(start, end);
    } else {
      // An upper-cased ASCII copy of the raw span, quotes included, so PASSWORD= matches in any
      // letter case and its offsets line up with out.
      std::u16string folded = out.substr(start, end - start);
      for (auto &c : folded) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      }
      for (size_t at = folded.find(u"PASSWORD="); at != std::u16string::npos;
           at = folded.find(u"PASSWORD=", at + 9)) {
        const size_t from = start + at + 9;
        // The value ends at the next ',' or the token's end, whichever is first; in
        // x,PASSWORD=ab,y only ab is masked.
        size_t to = out.find(u',', from);
        if (to == std::u16string::npos || to > end) to = end;
        maskSpan(from, to);
      }
    }
    // Set for every token, so /auth masks exactly one following token; token is built before
    // masking, so in "/auth /auth x" both the second /auth and x are masked.
    maskNext = token == u"/auth";
  }
  return out;
}

std::u16string MaskParameterSecrets(const std::u16string &text) {
  std::u16string out;
  size_t pos = 0;
  auto lower = [](std::u16string s) {
    for (auto &c : s)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
  };
  // Searches run on a lower-cased copy while pieces are copied from text; both have the same
  // length, so positions are shared.
  const std::u16string folded = lower(text);
  while (pos < text.size()) {
    // The next secret element or PASSWORD= item, whichever comes first.
    size_t best = std::u16string::npos, contentStart = 0, contentEnd = 0;
    // For each name only its first proper occurrence from pos on is considered, and the earlier of
    // the two names wins.
    for (const std::u16string name : {u"pwd", u"authtoken"}) {
      size_t at = pos;
      while ((at = folded.find(u"<" + name, at)) != std::u16string::npos) {
        size_t after = at + 1 + name.size();
        // The name must be followed by a blank, a line break or '>' (or end the text), so <pwdx>
        // is not taken for <pwd>.
        if (after < text.size() && std::u16string_view(u" \t\r\n>").find(text[after]) == std::u16string::npos) {
          at = after;
          continue;
        }
        size_t gt = text.find(u'>', after);
        // Content starts after the next '>'; without one there is nothing left to mask.
        size_t start = gt == std::u16string::npos ? text.size() : gt + 1;
        size_t end = folded.find(u"</" + name + u">", start);
        if (at < best) {
          best = at;
          contentStart = start;
          contentEnd = end == std::u16string::npos ? text.size() : end;
        }
        break;
      }
    }
    // A PASSWORD= item wins when it comes before any element start; its value runs to the next ','
    // or '<'.
    size_t item = folded.find(u"password=", pos);
    if (item != std::u16string::npos && item < best) {
      best = item;
      contentStart = item + 9;
      size_t stop = text.find_first_of(u",<", contentStart);
      contentEnd = stop == std::u16string::npos ? text.size() : stop;
    }
    if (best == std::u16string::npos) break;
    // Copies everything before the secret, tag included, then the mask, and resumes at the end tag
    // or separator; for "<pwd>geheim</pwd>" contentStart is 5 and contentEnd 11, giving six stars.
    out += text.substr(pos, contentStart - pos);
    out += MaskedSecret(text.substr(contentStart, contentEnd - contentStart));
    pos = contentEnd;
  }
  // The text after the last secret is copied unchanged.
  if (pos < text.size()) out += text.substr(pos);
  return out;
}

}  // namespace Zelt5
