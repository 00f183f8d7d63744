#include "client/instrumentation/recorder.h"

#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/wire/session_login_messages.h"
#include "kit/foundation/record_msg_binary.h"
#include "tests/client/instrumentation/journal_test_util.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace zor::zovuv_ori {
namespace journal_recorder_test {

using zor_test::journal::Bytes;
using zor_test::journal::FilesIn;
using zor_test::journal::Head;
using zor_test::journal::JournalLines;
using zor_test::journal::LineText;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The writer thread is not started: the test drains the rings itself, in the writer's turn
// order (ring 0, ring 1, ring 0, ...), and reads the lines back from the file.
class RecorderTest : public zor_test::TempDirTest {
protected:
    std::string Path() const { return tmp_.File("io.log"); }

    static void Drain(Recorder& recorder) { recorder.kit_recorder()->BatchConsumeMsg(0); }

    // The texts of the journal's lines, each line checked for the exact shape.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const std::string& line : JournalLines(tmp_.path())) {
            std::string text;
            EXPECT_TRUE(LineText(line, &text)) << line;
            texts.push_back(text);
        }
        return texts;
    }

    static Bytes Frame(vob::ExternalMessageBase& m) { return Bytes(m.Data(), m.Data() + m.Size()); }
};

TEST_F(RecorderTest, DisabledRecordsNothingYetOpensTheDatedFile) {
    Recorder recorder;
    ASSERT_EQ(recorder.Init({false, 3, Path()}), 0);
    const Bytes frame = Head(6, 8);
    recorder.RecordExternalMsg(frame.data(), frame.size());
    recorder.RecordAPIMsg(frame.data(), frame.size(), kCashOrderReq);
    Drain(recorder);
    const std::vector<std::string> files = FilesIn(tmp_.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(".*/io_\\d{4}-\\d\\d-\\d\\d\\.log")))
        << files[0];
    EXPECT_EQ(zor_test::ReadFile(files[0]), "");
}

TEST_F(RecorderTest, LongestMessageIsKeptOneMoreIsDropped) {
    Recorder recorder;
    ASSERT_EQ(recorder.Init({true, 1, Path()}), 0);
    Bytes longest = Head(6, 8, 4184062);
    recorder.RecordExternalMsg(longest.data(), longest.size());
    longest.push_back(0);
    recorder.RecordExternalMsg(longest.data(), longest.size());
    recorder.RecordAPIMsg(longest.data(), longest.size(), kCashQueryRsp);
    // Lengths the two head bytes would wrap around.
    recorder.RecordExternalMsg(longest.data(), 0xFFFFFFFFu);
    recorder.RecordAPIMsg(longest.data(), 0xFFFFFFFEu, kCashQueryRsp);
    Drain(recorder);
    EXPECT_EQ(Texts(),
              std::vector<std::string>{"DeserializeExternalMsg, Unknown MsgType: 6 MsgVer: 8"});
}

TEST_F(RecorderTest, LowEightBitsOfTheTag) {
    vob::VobMsgLogout logout;
    const Bytes frame = Frame(logout);
    const std::string print = logout.ToString();
    for (auto [tag, shown] : std::vector<std::pair<int32_t, std::string>>{
             {0, "0"}, {255, "255"}, {256, "0"}, {300, "44"}, {-1, "255"}}) {
        SCOPED_TRACE(tag);
        zor_test::TempDir dir;
        Recorder recorder;
        ASSERT_EQ(recorder.Init({true, tag, dir.File("io.log")}), 0);
        recorder.RecordExternalMsg(frame.data(), frame.size());
        Drain(recorder);
        const std::vector<std::string> lines = JournalLines(dir.path());
        ASSERT_EQ(lines.size(), 1u);
        std::string text;
        ASSERT_TRUE(LineText(lines[0], &text)) << lines[0];
        EXPECT_EQ(text, "[" + shown + "] " + print);
    }
}

// Typed records in ring 0 and raw ones in ring 1, seen through the writer's turn order: raw
// records recorded first still come out second, fourth and sixth.
TEST_F(RecorderTest, TypedAndRawRecordsKeepTheirOwnRings) {
    Recorder recorder;
    ASSERT_EQ(recorder.Init({true, 2, Path()}), 0);
    for (uint32_t type : {101, 102, 103}) {
        const Bytes raw = Head(type, 8);
        recorder.RecordExternalMsg(raw.data(), raw.size());
    }
    for (uint32_t type : {201, 202, 203}) {
        const Bytes typed = Head(type, 8);
        recorder.RecordAPIMsg(typed.data(), typed.size(), kMarginOrderRtn);
    }
    Drain(recorder);
    const std::string raw = "DeserializeExternalMsg, Unknown MsgType: ";
    const std::string typed = "DeserializeAPIMarginMsg, Unknown MsgType: ";
    EXPECT_EQ(Texts(), (std::vector<std::string>{typed + "201 MsgVer: 8", raw + "101 MsgVer: 8",
                                                 typed + "202 MsgVer: 8", raw + "102 MsgVer: 8",
                                                 typed + "203 MsgVer: 8", raw + "103 MsgVer: 8"}));
}

TEST_F(RecorderTest, StartOnceAndFailuresStaySilent) {
    {
        Recorder recorder;
        ASSERT_EQ(recorder.Init({true, 0, Path()}), 0);
        EXPECT_EQ(recorder.Start(), 0);
        EXPECT_EQ(recorder.Start(), 1);
        recorder.Stop();
        recorder.Stop();
    }
    // A file that cannot be made and an empty path: Init still gives 0 and recording goes on,
    // the texts are lost. The kit tells of the lost records at most once a second and when the
    // journal goes, each time with their count: a few lines, not one per record. A null
    // message is not recorded.
    constexpr int kRecords = 20000;
    zor_test::TempDir dir;
    dir.Write("plain", "");
    for (const std::string& path : {dir.File("plain/sub/io.log"), std::string()}) {
        SCOPED_TRACE(path);
        zor_test::StderrCapture capture;
        const auto start = std::chrono::steady_clock::now();
        {
            Recorder recorder;
            EXPECT_EQ(recorder.Init({true, 0, path}), 0);
            const Bytes frame = Head(6, 8);
            for (int i = 0; i < kRecords; ++i) {
                recorder.RecordExternalMsg(frame.data(), frame.size());
                if (i % 1000 == 0) Drain(recorder);
            }
            recorder.RecordAPIMsg(nullptr, 16, kCashOrderReq);
            Drain(recorder);
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        const std::string err = capture.Finish();
        const bool file = !path.empty();
        EXPECT_EQ(err.find("Create record file failed") != std::string::npos, file) << err;
        const size_t warnings = Count(err, "Record local file is not opened");
        // The first loss, one a second, the rest at the end.
        EXPECT_LE(warnings, file ? static_cast<size_t>(seconds) + 3 : 0u) << err;
        EXPECT_GE(warnings, file ? 2u : 0u) << err;
        long lost = 0;
        static const std::regex count(
            R"(Record local file is not opened \| records lost: (\d+)\n)");
        for (auto it = std::sregex_iterator(err.begin(), err.end(), count);
             it != std::sregex_iterator(); ++it) {
            lost += std::stol((*it)[1]);
        }
        EXPECT_EQ(lost, file ? kRecords : 0) << err;
    }
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u);
}

}  // namespace journal_recorder_test
}  // namespace zor::zovuv_ori
