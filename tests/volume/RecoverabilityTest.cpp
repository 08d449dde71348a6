// The cluster map, the settling of clusters two finds claim, verdicts from lost clusters, and the
// restore report's hashes.
#include "volume/Recoverability.h"
#include "tests/support/TestSupport.h"
#include "volume/RestoreReport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

namespace {

std::vector<std::pair<std::uint64_t, std::uint64_t>> Pairs(const std::vector<FileClusterSpan>& s) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (const FileClusterSpan& span : s)
        pairs.emplace_back(span.firstCluster, span.clusterCount);
    return pairs;
}

TEST(ClusterMapTest, FindsUsedStretchesAcrossWordsAndPastTheVolume) {
    ClusterMap map(200);
    map.Add(60, 10);                                     // across the first word boundary
    map.Add(128, 1);                                     // a word's first bit
    map.Add(190, 100);                                   // clipped at the volume's end
    map.AddBitmap(100, std::vector<std::uint8_t>{0x81}); // clusters 100 and 107
    using P = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(Pairs(map.InUseWithin(0, 60)), P{});
    EXPECT_EQ(Pairs(map.InUseWithin(50, 100)), (P{{10, 10}, {50, 1}, {57, 1}, {78, 1}}));
    EXPECT_EQ(Pairs(map.InUseWithin(120, 20)), (P{{8, 1}}));
    // Clusters past the volume count as in use: no data can be read back from there.
    EXPECT_EQ(Pairs(map.InUseWithin(185, 30)), (P{{5, 25}}));
    EXPECT_TRUE(map.InUse(250));
    EXPECT_FALSE(map.InUse(189));
}

TEST(ClaimTest, TheLaterFindOwnsSharedClusters) {
    // Find 0 (oldest) holds volume clusters 10..17; find 1 (newest) 12..13; find 2 (middle)
    // 13..20, mapped from its file cluster 5 on.
    const std::vector<ClaimingFind> finds{
        {{{0, 10, 8}}, 0},
        {{{0, 12, 2}}, 2},
        {{{5, 13, 8}}, 1},
    };
    const auto taken = ClustersTakenByLaterFinds(finds);
    using P = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(Pairs(taken[0]), (P{{2, 6}}));
    EXPECT_EQ(Pairs(taken[1]), P{});
    EXPECT_EQ(Pairs(taken[2]), (P{{5, 1}}));
    // Touching extents do not overlap.
    EXPECT_TRUE(ClustersTakenByLaterFinds({{{{0, 0, 4}}, 0}, {{{0, 4, 4}}, 1}})[0].empty());

    // A chain of overlaps (0..3, 2..5, 5..7) is judged as one; a lone extent, an empty one and
    // one that would wrap around lose nothing.
    const std::vector<ClaimingFind> chain{
        {{{0, 0, 4}}, 0},
        {{{0, 2, 4}}, 3},
        {{{0, 5, 3}}, 4},
        {{{0, 20, 2}}, 1},
        {{{0, 30, 0}, {0, UINT64_MAX - 1, 4}}, 2},
    };
    const auto chained = ClustersTakenByLaterFinds(chain);
    EXPECT_EQ(Pairs(chained[0]), (P{{2, 2}}));
    EXPECT_EQ(Pairs(chained[1]), (P{{3, 1}}));
    for (std::size_t i : {2, 3, 4})
        EXPECT_EQ(Pairs(chained[i]), P{}) << i;
}

TEST(VerdictTest, StateFollowsTheClustersLost) {
    struct Case {
        std::uint64_t clusters;
        std::vector<FileClusterSpan> lost;
        RecoveryState state;
        std::uint64_t intact;
    } const cases[] = {
        {4, {}, RecoveryState::Intact, 4},
        {0, {}, RecoveryState::Intact, 0}, // resident or empty: nothing to lose
        {4, {{0, 2}, {1, 2}}, RecoveryState::Partial, 1},
        {4, {{0, 1}, {1, 9}}, RecoveryState::Overwritten, 0},
    };
    for (const Case& c : cases) {
        const Verdict verdict = VerdictFromLosses(c.clusters, c.lost);
        EXPECT_EQ(verdict.state, c.state) << c.clusters;
        EXPECT_EQ(verdict.intactClusters, c.intact) << c.clusters;
    }
    const Verdict partial = VerdictFromLosses(4, {{1, 2}});
    EXPECT_EQ(DescribeIntactPart(partial, 4096, 15000), "0-4095, 12288-14999");
    EXPECT_EQ(ParseStateList("intact,partial"),
              (std::vector{RecoveryState::Intact, RecoveryState::Partial}));
    EXPECT_FALSE(ParseStateList("intact,whole"));
}

// A verdict kept in a stored value reads back as it was; texts that are not a verdict do not.
TEST(VerdictTest, FieldReadsBackAsTheVerdict) {
    const Verdict partial = VerdictFromLosses(8, {{1, 2}, {6, 1}});
    const Verdict intact = VerdictFromLosses(0, {});
    const struct {
        Verdict verdict;
        std::string field;
    } cases[] = {
        {intact, "i"},
        {partial, "p5/8:0+1,3+3,7+1"},
        {VerdictFromLosses(3, {{0, 3}}), "o0/3"},
        {VerdictWithState(RecoveryState::Unknown, 4), "u0/4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerdictField(c.verdict), c.field);
        EXPECT_EQ(ParseVerdictField(c.field), c.verdict) << c.field;
    }
    for (const char* bad : {"", "x", "i4", "p", "p5", "p5/", "p9/8", "p5/8:0+9", "p5/8:1",
                            "p5/8:0+1,", "o0/3x", "p1/99999999999999999999"})
        EXPECT_FALSE(ParseVerdictField(bad)) << bad;
}

TEST(RestoreReportTest, HashesTheBytesWrittenAndEndsWithTotals) {
    testsupport::TempDir dir;
    const auto restored = dir.Path() / "restored.bin";
    const auto bytes = testsupport::PatternBytes(3 << 20, 9); // more than one hash chunk
    testsupport::WriteFileBytes(restored, bytes);
    RestoreReport report;
    ASSERT_TRUE(report.Create(dir.Path(), "report.jsonl"));
    RestoreOutcome written;
    written.status = RestoreStatus::RestoredWithProblems;
    written.written = restored;
    written.bytesWritten = written.expectedBytes = bytes.size();
    written.problems.overwrittenClusters = 1;
    written.problems.clusters = 3;
    report.Add("C:\\a\\restored.bin", written, VerdictFromLosses(3, {{0, 1}}));
    report.Add("C:\\a\\empty.txt", SkippedOutcome(SkipReason::Empty), std::nullopt);
    RestoreTally tally;
    tally.withProblems = 1;
    tally.skipped = 1;
    ASSERT_TRUE(report.Finish(tally));

    std::ifstream in(report.Path());
    std::vector<QJsonObject> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    ASSERT_EQ(lines.size(), 3u);
    const QByteArray expected =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex();
    EXPECT_EQ(lines[0]["sha256"].toString().toLatin1(), expected);
    EXPECT_EQ(lines[0]["outcome"].toString(), "restored with problems");
    EXPECT_EQ(lines[0]["reason"].toString(), "1 of 3 clusters overwritten");
    EXPECT_EQ(lines[0]["state"].toString(), "partial");
    EXPECT_EQ(lines[0]["intactClusters"].toInt(), 2);
    EXPECT_EQ(lines[0]["source"].toString(), "C:\\a\\restored.bin");
    EXPECT_TRUE(lines[1]["sha256"].isNull());
    EXPECT_EQ(lines[1]["reason"].toString(), "size 0");
    EXPECT_EQ(lines[2]["totals"].toObject()["withProblems"].toInt(), 1);
    EXPECT_EQ(lines[2]["totals"].toObject()["bytesWritten"].toInteger(),
              static_cast<qint64>(bytes.size()));
}

} // namespace
