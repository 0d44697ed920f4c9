// Instance rows are outside text to the test server's parser; what parses
// is then queried, so the evaluator sees every row the parser lets through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/odsserver/Model.h"
#include "testing/odsserver/Query.h"

// Each input is parsed as instance rows against one fixed model, and whatever parses is run
// through an outer-join query, so the evaluator sees only rows the parser accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The model is parsed once per process and kept across inputs; its parse error is not looked at.
  static odsserver::Model *model = [] {
    auto *m = new odsserver::Model;
    std::string error;
    odsserver::ParseModel(
        "element\t1\tAoTest\tP\n"
        "attribute\t1\tId\tid\t8\t0\t1\t1\t0\n"
        "attribute\t1\tName\tname\t1\t50\t1\t0\t0\n"
        "attribute\t1\tX\t\t7\t0\t0\t0\t0\n"
        "element\t2\tAoAny\tQ\n"
        "attribute\t2\tId\tid\t8\t0\t1\t1\t0\n"
        "relation\t2\t1\tp\tqs\t\t\t0\t0\t1\t0\t-1\n",
        *m, error);
    return m;
  }();
  odsserver::Rows rows;
  std::string error;
  // Inputs the row parser rejects end here, so only accepted rows reach the query engine.
  if (!odsserver::ParseRows(std::string(reinterpret_cast<const char *>(data), size), *model, rows, error)) return 0;
  // Selects every attribute ("*") of element ids 2 and 1, joins them outer over relation "p" from
  // the fixture, and sorts ascending by attribute "X" of element 1.
  org::asam::ods::QueryStructureExt query;
  query.anuSeq.length(2);
  query.anuSeq[0].attr.aid.high = 0;
  query.anuSeq[0].attr.aid.low = 2;
  query.anuSeq[0].attr.aaName = "*";
  query.anuSeq[0].aggregate = org::asam::ods::NONE;
  query.anuSeq[1].attr.aid.high = 0;
  query.anuSeq[1].attr.aid.low = 1;
  query.anuSeq[1].attr.aaName = "*";
  query.anuSeq[1].aggregate = org::asam::ods::NONE;
  query.joinSeq.length(1);
  query.joinSeq[0].fromAID = query.anuSeq[0].attr.aid;
  query.joinSeq[0].toAID = query.anuSeq[1].attr.aid;
  query.joinSeq[0].refName = "p";
  query.joinSeq[0].joiningType = org::asam::ods::JTOUTER;
  query.orderBy.length(1);
  query.orderBy[0].attr = query.anuSeq[1].attr;
  query.orderBy[0].attr.aaName = "X";
  query.orderBy[0].ascending = true;
  odsserver::QueryEngine engine(*model, rows);
  // The answer is deleted unread; only that evaluation runs on the parsed rows matters.
  delete engine.GetInstancesExt(query, 0);
  return 0;
}
