/*
 * Tests the tag reader that walks top-level <name>content</name> pairs in a text, and the
 * ToDispatch table that maps method names, ignoring letter case, to functors bound to a Driver. A
 * dispatched request is a <method> element wrapping one method tag; the table passes the tag's
 * trimmed content to the functor and rewrites the request in place as a <name>response</name>
 * reply inside <method>, setting the status from the functor's return. Call runs a registered
 * functor by name without any request text.
 */
#include <gtest/gtest.h>

#include "plugins/Zelt5/plugin/sdk/DispatchDa.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5TagReader.h"

namespace {

using DcPluginLib::ToCallFunctorTemplate;
using DcPluginLib::ToDispatch;
using qor::kelp::StringBase;

std::u16string Text(const StringBase &s) { return std::u16string(s.CStr()); }

// FileNameGet records its argument and replaces it with a reply, returning 0; Refuse always
// returns 61 so the code can be seen passing through Call.
struct Driver {
  int32_t FileNameGet(StringBase &text) {
    seen = text;
    text = u"run.tdm";
    return 0;
  }
  int32_t Refuse(StringBase &text) {
    text = u"no";
    return 61;
  }
  StringBase seen;
};

TEST(TagReader, ReadsTopLevelTagsInOrder) {
  // Text before the first tag is skipped, content is trimmed of spaces and tabs, nested tags stay
  // as raw content of their parent, and the unclosed <e> ends the walk.
  Zelt5::TagReader reader(StringBase(u"x <a>1</a><b attr='v'>\t 2 \t</b><c><d>in</d></c><e>open"), true);
  std::u16string seen;
  while (reader.NextTag()) seen += Text(reader.TagName()) + u"=" + Text(reader.TagContent()) + u";";
  EXPECT_EQ(u"a=1;b=2;c=<d>in</d>;", seen);
  EXPECT_FALSE(reader.NextTag());
  StringBase content;
  // In these lookups the name must match in letter case and the tag must be closed; " y " under x
  // is skipped because the name differs.
  EXPECT_TRUE(Zelt5::TagReader::FindTag(StringBase(u"<x> y </x><m>z</m>"), StringBase(u"m"), false, content));
  EXPECT_EQ(u"z", Text(content));
  EXPECT_FALSE(Zelt5::TagReader::FindTag(StringBase(u"<M>z</M>"), StringBase(u"m"), false, content));
  EXPECT_FALSE(Zelt5::TagReader::FindTag(StringBase(u"<m>unclosed"), StringBase(u"m"), false, content));
}

TEST(Dispatch, AnswersRegisteredMethods) {
  Driver driver;
  ToDispatch table;
  table.Register(StringBase(u"FileNameGet"), new ToCallFunctorTemplate<Driver>(&Driver::Refuse, &driver));
  // An equal name in other letter case replaces the first functor.
  table.Register(StringBase(u"filenameget"), new ToCallFunctorTemplate<Driver>(&Driver::FileNameGet, &driver));
  table.Register(StringBase(u"Ignored"), nullptr);
  // The status starts as eNoEntityDa, so reading eOkDa afterwards proves Dispatch set it.
  DataCache::ToIntMsgDa status(DataCache::eNoEntityDa);
  StringBase request(u"<method><FileNameGet> arg </FileNameGet></method>");
  EXPECT_TRUE(table.Dispatch(request, status));
  EXPECT_EQ(u"<method><FileNameGetresponse>run.tdm</FileNameGetresponse></method>", Text(request));
  EXPECT_EQ(u"arg", Text(driver.seen));
  EXPECT_EQ(DataCache::eOkDa, status.GetCode());

  struct Case {
    const char16_t *request;
    const char16_t *after;
  };
  // Each of these returns false: a missing or miscased <method>, no method tag, or plain text.
  // Only the unregistered method X still changes the request, which is left holding its content
  // "a".
  const Case refused[] = {
      {u"<other>x</other>", u"<other>x</other>"},
      {u"<method></method>", u"<method></method>"},
      {u"<method>   </method>", u"<method>   </method>"},
      {u"<Method><FileNameGet></FileNameGet></Method>", u"<Method><FileNameGet></FileNameGet></Method>"},
      {u"<method>  <X>a</X>  </method>", u"a"},
      {u"<method>plain</method>", u"<method>plain</method>"},
  };
  for (const Case &c : refused) {
    StringBase text(c.request);
    EXPECT_FALSE(table.Dispatch(text, status));
    EXPECT_EQ(std::u16string(c.after), Text(text));
  }
  // Unregistering ignores case too, so the second try finds nothing left.
  EXPECT_TRUE(table.Unregister(StringBase(u"FILENAMEGET")));
  EXPECT_FALSE(table.Unregister(StringBase(u"FileNameGet")));
  DataCache::cErrCodeDa code = DataCache::eOkDa;
  StringBase text;
  EXPECT_FALSE(table.Call(StringBase(u"FileNameGet"), text, code));
  table.Register(StringBase(u"Refuse"), new ToCallFunctorTemplate<Driver>(&Driver::Refuse, &driver));
  // The lookup ignores case and the functor's return 61 comes back as the code.
  EXPECT_TRUE(table.Call(StringBase(u"refuse"), text, code));
  EXPECT_EQ(61u, uint32_t(code));
  // After Clear no name is found.
  table.Clear();
  EXPECT_FALSE(table.Call(StringBase(u"Refuse"), text, code));
}

}  // namespace
