// Value sequences the host creates: kept in memory until assigned to a local
// column, then written as its bulk values; a refused write loses nothing.
// The data object runs in this process against the test ODS server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5DeviceData.h"
#include "plugins/Zelt5/plugin/data/Zelt5Model.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/tests/pending_values.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/sdk/InstanceValuesDa.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

using qor::kelp::StringBase;

std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

using zelt5_test::Pending;

// Start builds the server process, connection, model cache and data object in that order; every
// test calls it first, and TearDown takes them down in reverse.
class ValueSequenceWrite : public ::testing::Test {
 protected:
  void TearDown() override {
    // The data object goes before the cache it was built on, and the cache before the connection
    // it uses.
    data_.reset();
    delete cache_;
    if (connection_) connection_->Release();
  }
  // extra is appended to the server's command line, for example a --fail rule.
  void Start(std::vector<std::string> extra = {}) {
    zelt5_test::BindTestAllocator();
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    const std::string fixtures = odsserver::FixtureDir();
    std::vector<std::string> args = {"--model", fixtures + "/measurement.model", "--members",
                                     fixtures + "/measurement.members"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<odsserver::ServerProcess>(dir_.path(), args);
    ASSERT_TRUE(server_->Ok()) << server_->Output();
    Zelt5::ParseParameters(parameters_, u"<corba>" + W(server_->Ior()) +
                                            u"</corba><user>anna</user><pwd>geheim</pwd>"
                                            u"<usequerytobrowse>no</usequerytobrowse>");
    // Tag is marked as having no server values before the model is loaded;
    // EntitiesWithoutServerValues relies on it.
    model_.MarkNoServerValues(u"Tag");
    connection_ = Zelt5::CreateConnection(parameters_, log_.log());
    cache_ = new Zelt5::ModelCache(connection_, &model_, &parameters_, log_.log());
    Zelt5::LoadModel(parameters_, *cache_, log_.log());
    // The data object under test, built on the loaded cache and the plug-in's instance queries.
    data_ = std::make_unique<Zelt5::ToWorkarounds>(cache_, &parameters_, &log_.log(), Zelt5::PluginInstanceQueries());
    column_ = model_.FindEntity(StringBase(u"Column"));
    sequenceEntity_ = model_.FindEntity(StringBase(u"double_sequence"));
    ASSERT_TRUE(column_ && sequenceEntity_);
    sequenceValues_ = sequenceEntity_->FindAttribute(StringBase(u"values"));
    columnValues_ = column_->FindAttribute(StringBase(u"values"));
    ASSERT_TRUE(sequenceValues_ && columnValues_);
  }
  // The Column instance with the given low id, taken from the data object's instance list; the
  // same id gives the same instance.
  Zelt5::PluginInstanceImp *Column(uint32_t id) {
    Zelt5::InstanceId iid;
    iid.low = id;
    return data_->Instances().GetOrCreate(column_, iid);
  }
  // A value sequence created with the values 1.5, 2.5, 3.5.
  Zelt5::ValSeqInstance *CreateSequence() {
    Pending pending;
    DataCache::ToValueContainerDa values;
    const double numbers[] = {1.5, 2.5, 3.5};
    values.Assign(3, numbers);
    pending.Add(sequenceValues_, values);
    // Creating on double_sequence gives a ValSeqInstance; the dynamic_cast yields null for any
    // other kind, which the tests assert against.
    return dynamic_cast<Zelt5::ValSeqInstance *>(data_->CreateInstance(sequenceEntity_, &pending));
  }
  int32_t Stored(Zelt5::ValSeqInstance *sequence) {
    int32_t count = -1;
    // The number of values the store holds for the sequence's values attribute, 0 when it holds
    // none.
    return sequence->GetValueStore().GetCount(sequenceValues_, count) ? count : 0;
  }
  // Assigns the sequence to the column; the status code thrown, 0 for none.
  int32_t Assign(Zelt5::PluginInstanceImp *column, Zelt5::ValSeqInstance *sequence) {
    DataCache::ToValueContainerDa one;
    // The single value is the sequence instance itself, written to the column's values attribute
    // at index 1.
    one = static_cast<DataCache::IPluginInstanceDa *>(sequence);
    DataCache::ToValueRangeDa request(columnValues_, 1, one);
    try {
      data_->SetValues(column, request);
    } catch (const DataCache::ToIntMsgDa &status) {
      return int32_t(status.GetCode());
    } catch (const DataCache::cErrCodeDa code) {
      return int32_t(code);
    }
    return 0;
  }
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const std::string &line : server_->RecordLines()) {
      // Only setValueSeq records count as writes; other server calls are ignored.
      if (line.find("::setValueSeq(") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  suite_testing::TempDir dir_;
  zelt5_test::CapturedLog log_;
  suite_testing::kdshost::HostModel model_;
  Zelt5::PluginParameters parameters_;
  Zelt5::IConnect *connection_ = nullptr;
  Zelt5::ModelCache *cache_ = nullptr;
  std::unique_ptr<odsserver::ServerProcess> server_;
  std::unique_ptr<Zelt5::ToWorkarounds> data_;
  DataCache::IEntityDa *column_ = nullptr;
  DataCache::IEntityDa *sequenceEntity_ = nullptr;
  DataCache::IAttributeDa *sequenceValues_ = nullptr;
  DataCache::IAttributeDa *columnValues_ = nullptr;
};

// The record line of the write to column 102: the three values of CreateSequence as doubles, with
// flag 15.
const char *const kWritten = "InstanceElement[Column:102]::setValueSeq(\"values\" DS_DOUBLE [1.5,2.5,3.5] flag 15)";

TEST_F(ValueSequenceWrite, CreatedSequenceKeepsItsValuesUntilAssigned) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The record count before the creation, to show the creation itself calls nothing on the server.
  const size_t before = server_->RecordLines().size();
  Zelt5::ValSeqInstance *sequence = CreateSequence();
  ASSERT_TRUE(sequence);
  EXPECT_EQ(Stored(sequence), 3);
  EXPECT_EQ(server_->RecordLines().size(), before) << "creating a value sequence asks the server nothing";
  // Reading it before it stands for a column is refused.
  DataCache::ToValueRangeDa window(sequenceValues_, 1, 10);
  // Reading the sequence before it is assigned to a column throws cErrCodeDa.
  EXPECT_THROW(data_->GetValues(sequence, window), DataCache::cErrCodeDa);

  EXPECT_EQ(Assign(Column(102), sequence), 0);
  EXPECT_EQ(Writes(), std::vector<std::string>{kWritten});
  EXPECT_EQ(Stored(sequence), 0) << "the values left with the write";
  // After the write the sequence carries the column's id as its column key.
  EXPECT_EQ(sequence->GetColumnKey(), Column(102)->GetId());
}

TEST_F(ValueSequenceWrite, ARefusedAssignmentLosesNothing) {
  // The --fail rule makes the first setValueSeq fail with AO_ACCESS_DENIED; the plug-in translates
  // that to 181.
  ASSERT_NO_FATAL_FAILURE(Start({"--fail", "InstanceElement::setValueSeq=1*ao:AO_ACCESS_DENIED:locked"}));
  Zelt5::ValSeqInstance *sequence = CreateSequence();
  ASSERT_TRUE(sequence);
  EXPECT_EQ(Assign(Column(102), sequence), 181) << "the server's refusal, translated";
  // The values are still held after the refusal, which is what lets the retry write them.
  EXPECT_EQ(Stored(sequence), 3);
  // The server is back: the same assignment writes the same values.
  EXPECT_EQ(Assign(Column(102), sequence), 0);
  // Two identical lines: the refused call is recorded by the server too.
  EXPECT_EQ(Writes(), (std::vector<std::string>{kWritten, kWritten}));
  EXPECT_EQ(Stored(sequence), 0);
}

TEST_F(ValueSequenceWrite, EntitiesWithoutServerValues) {
  ASSERT_NO_FATAL_FAILURE(Start());
  DataCache::IEntityDa *tag = model_.FindEntity(StringBase(u"Tag"));
  ASSERT_TRUE(tag);
  ASSERT_EQ(tag->GetKind(), 1);
  const size_t before = server_->RecordLines().size();
  Pending none;
  try {
    // Creating an instance of an entity without server values is refused with eIllegalInstanceDa.
    data_->CreateInstance(tag, &none);
    ADD_FAILURE() << "created";
  } catch (const DataCache::cErrCodeDa code) {
    EXPECT_EQ(code, DataCache::eIllegalInstanceDa);
  }
  Zelt5::InstanceId iid;
  iid.low = 31;
  Zelt5::PluginInstanceImp *instance = data_->Instances().GetOrCreate(tag, iid);
  DataCache::IAttributeDa *name = tag->FindAttribute(StringBase(u"Name"));
  ASSERT_TRUE(name);
  EXPECT_EQ(data_->CountValues(instance, name), 0);
  DataCache::ToValueRangeDa request(name, 1, 10);
  // Reads on such an instance give zero values and reach no server.
  data_->GetValues(instance, request);
  EXPECT_EQ(request.Values().Count(), 0);
  EXPECT_EQ(server_->RecordLines().size(), before) << "nothing reaches the server";
}

}  // namespace
