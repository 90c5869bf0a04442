// The checks the fault tests rest on: a file cut short or damaged anywhere
// is seen as such.
#include "faults/fault_visit.h"

#include <gtest/gtest.h>

#include <vector>

namespace faults {
namespace {

TEST(FaultChecks, TheSeededFilesAreWholeAndEveryCutOrDamageIsSeen) {
  const GameFiles seeded = snapshot(seeded_folder());
  ASSERT_TRUE(seeded.players && seeded.ranking && seeded.bulletin);
  ASSERT_TRUE(files_whole(seeded));
  const std::string& players = *seeded.players;
  for (size_t n = 1; n < players.size(); ++n) {
    if (n % kPlayerRecordBytes != 0) {
      EXPECT_FALSE(players_intact(players.substr(0, n))) << n;
    }
  }
  // The bulletin cut at every line end, where a cut is hardest to see, and
  // at points between.
  const std::string& bulletin = *seeded.bulletin;
  std::vector<size_t> cuts;
  for (size_t n = 0; n < bulletin.size(); n += 17) cuts.push_back(n);
  for (size_t n = 0; n < bulletin.size(); ++n) {
    if (bulletin[n] == '\n' && n + 1 < bulletin.size()) cuts.push_back(n + 1);
  }
  cuts.push_back(bulletin.size() - 1);
  for (size_t n : cuts) EXPECT_FALSE(bulletin_complete(bulletin.substr(0, n))) << n;
  // A ranking cut inside a line; a ranking cut between lines is a shorter
  // ranking, which only the comparison with before and after can tell.
  const std::string& ranking = *seeded.ranking;
  for (size_t n = 1; n < ranking.find("\r\n"); ++n) {
    EXPECT_FALSE(ranking_well_formed(ranking.substr(0, n))) << n;
  }
  // A record whose end mark or line end went astray.
  for (size_t at : {size_t{25}, size_t{78}, size_t{79}}) {
    std::string damaged = players;
    damaged[at] = 'X';
    EXPECT_FALSE(players_intact(damaged)) << at;
  }
}

}  // namespace
}  // namespace faults
