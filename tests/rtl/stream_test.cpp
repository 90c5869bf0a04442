/*
 * Checks the library's buffered streams against the fake DOS, comparing what a stream returns with
 * the bytes stored in the fake's map of files. Most tests set up a file through dos_.file(), work
 * on it through an rtl::File*, then look at the stored bytes, the stream's flags or the count of
 * int 21h calls. Data that may still be buffered has to be pushed out by fclose() or another call
 * before the stored bytes are compared. Each test gets a fresh machine and DOS from the fixture,
 * so files, counts and planned failures do not carry over.
 */
#include "rtl/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl_test.h"

namespace {

using namespace std::string_literals;

// Function numbers in AH, used to count the fake's calls and to make the next one fail.
constexpr uint8_t kFnRead = 0x3F;
constexpr uint8_t kFnWrite = 0x40;
constexpr uint8_t kFnOpen = 0x3D;

class StreamTest : public rtl_test::RtlTest {
 protected:
  // Stops at the first kEof, which stands for the end of the data and for a failed read alike, so
  // callers that care also check ferror().
  static std::string read_all(rtl::File* f) {
    std::string s;
    for (int c = rtl::fgetc(f); c != rtl::kEof; c = rtl::fgetc(f)) s += static_cast<char>(c);
    return s;
  }

  // The ASSERT here leaves just this helper, not the test that called it. The fclose() matters:
  // until then the text may still sit in the stream's buffer and the stored file would look short.
  void write_file(const char* name, const char* mode, const std::string& text) {
    rtl::File* f = rtl::fopen(name, mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rtl::fwrite(text.data(), 1, text.size(), f), text.size());
    EXPECT_EQ(rtl::fclose(f), 0);
  }
};

TEST_F(StreamTest, WritingStoresLineFeedsAsTheModeSays) {
  struct Case {
    const char* mode;
    std::string written;
    std::string stored;
  };
  // The s suffix keeps the NUL inside the literal; without it the string would end after the x. A
  // binary stream stores the line feed as it is, and writing nothing still has to succeed with a
  // count of 0.
  const Case cases[] = {
      {"w", "a\nb\n", "a\r\nb\r\n"}, {"wt", "entry\n\r", "entry\r\n\r"},  // LF CR becomes CR LF CR
      {"w", "x\0y\n"s, "x\0y\r\n"s}, {"wb", "a\nb\r\n", "a\nb\r\n"},     {"w", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + (" " + c.written));
    write_file("T.TXT", c.mode, c.written);
    EXPECT_EQ(dos_.file("T.TXT"), c.stored);
  }
}

TEST_F(StreamTest, ReadingDropsEveryCrAndEndsAtCtrlZInTextMode) {
  struct Case {
    const char* mode;
    std::string stored;
    std::string read;
  };
  // Literals are split after \x1A because a hex escape takes in every hex digit that follows:
  // "\x1Acd" would be read as one oversized escape.
  const Case cases[] = {
      {"r", "a\r\nb\r\n", "a\nb\n"},
      {"rt", "a\rb\r", "ab"},  // a lone CR is dropped too
      {"r", "a\r\n\r\rb\n", "a\nb\n"},
      {"r",
       "ab\x1A"
       "cd\r\n",
       "ab"},
      {"r",
       "\x1A"
       "ab",
       ""},
      {"rb",
       "a\r\n\x1A"
       "b",
       "a\r\n\x1A"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + (" " + c.stored));
    dos_.file("T.TXT") = c.stored;
    rtl::File* f = rtl::fopen("T.TXT", c.mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), c.read);
    // The end flag is expected even where stored bytes remain behind the mark, as in the "cd"
    // case.
    EXPECT_TRUE(rtl::feof(f));
    EXPECT_FALSE(rtl::ferror(f));
    rtl::fclose(f);
  }
}

TEST_F(StreamTest, CtrlZKeepsThePositionAtTheMarkAndNothingBehindItIsThere) {
  dos_.file("T.TXT") =
      "ab\x1A"
      "cd";
  rtl::File* f = rtl::fopen("T.TXT", "r");
  EXPECT_EQ(read_all(f), "ab");
  EXPECT_EQ(rtl::fgetc(f), rtl::kEof);
  // The mark at offset 2 is not consumed, so repeated reads at the end do not move the position
  // past it.
  EXPECT_EQ(rtl::ftell(f), 2);
  ASSERT_EQ(rtl::fseek(f, 3, rtl::kSeekSet), 0);
  EXPECT_FALSE(rtl::feof(f));
  EXPECT_EQ(rtl::ftell(f), 3);  // the position is where the seek put it
  EXPECT_EQ(read_all(f), "");
  EXPECT_TRUE(rtl::feof(f));
  // Clearing the flag does not bring the data back: the next read has to find the end again by
  // itself.
  rtl::clearerr(f);
  EXPECT_EQ(rtl::fgetc(f), rtl::kEof);
  rtl::fclose(f);
}

TEST_F(StreamTest, ASeekPastTheFirstCtrlZFindsNoDataWhereverItGoes) {
  // The mark lies in the third buffer's worth of the file, and the stream
  // has read nothing before it seeks.
  const std::string before(1200, 'a');
  // Offsets: the first mark at 1200, the b's from 1201 to 2000, the second mark at 2001, "cc" at
  // 2002 and 2003, 2004 bytes in all.
  dos_.file("T.TXT") = before + "\x1A" + std::string(800, 'b') + "\x1A" + "cc";
  struct Seek {
    long offset;
    int origin;
    std::string read;
  };
  // The order matters, as all seeks run on one stream. Reading "aa" from 1198 stops at the mark at
  // 1200, so the next seek of -1 from there lands on 1199 and finds one a. A seek to 5000, past
  // the stored end, succeeds too and reads nothing.
  const Seek seeks[] = {
      {1300, rtl::kSeekSet, ""},  {-2, rtl::kSeekEnd, ""},     {1201, rtl::kSeekSet, ""},
      {1200, rtl::kSeekSet, ""},  {1198, rtl::kSeekSet, "aa"}, {-1, rtl::kSeekCur, "a"},
      {0, rtl::kSeekSet, before}, {5000, rtl::kSeekSet, ""},
  };
  for (const char* mode : {"r", "r+"}) {
    SCOPED_TRACE(mode);
    rtl::File* f = rtl::fopen("T.TXT", mode);
    ASSERT_NE(f, nullptr);
    for (const Seek& s : seeks) {
      SCOPED_TRACE(s.offset);
      ASSERT_EQ(rtl::fseek(f, s.offset, s.origin), 0);
      EXPECT_EQ(read_all(f), s.read);
      EXPECT_FALSE(rtl::ferror(f));
    }
    rtl::fclose(f);
  }
  // A binary stream reads every byte.
  rtl::File* f = rtl::fopen("T.TXT", "rb");
  // 2004 - 2 = 2002, the first c, which the text streams above could not reach.
  ASSERT_EQ(rtl::fseek(f, -2, rtl::kSeekEnd), 0);
  EXPECT_EQ(read_all(f), "cc");
  rtl::fclose(f);
}

TEST_F(StreamTest, AWriteThatMovesTheEndOfTheDataIsSeenByTheNextRead) {
  dos_.file("T.TXT") =
      "ab\x1A"
      "cd";
  rtl::File* f = rtl::fopen("T.TXT", "r+");
  ASSERT_EQ(rtl::fseek(f, 3, rtl::kSeekSet), 0);
  // This read makes the stream meet the end at offset 2, so anything it remembers about that end
  // is out of date once the mark is overwritten.
  EXPECT_EQ(read_all(f), "");
  ASSERT_EQ(rtl::fseek(f, 2, rtl::kSeekSet), 0);
  ASSERT_EQ(rtl::fputc('x', f), 'x');  // over the mark
  ASSERT_EQ(rtl::fseek(f, 3, rtl::kSeekSet), 0);
  EXPECT_EQ(read_all(f), "cd");
  ASSERT_EQ(rtl::fseek(f, 0, rtl::kSeekSet), 0);
  ASSERT_EQ(rtl::fputc(0x1A, f), 0x1A);  // a new mark before everything
  // Offset 2 held readable data a moment ago; the mark now at 0 hides it.
  ASSERT_EQ(rtl::fseek(f, 2, rtl::kSeekSet), 0);
  EXPECT_EQ(read_all(f), "");
  rtl::fclose(f);
  EXPECT_EQ(dos_.file("T.TXT"),
            "\x1A"
            "bxcd");
}

// Fixed 80-byte records with CR LF ends: 50 bytes of question, 28 of answer.
std::string question_record(int n) {
  // 50 + 28 + 2 = 80 bytes. Both texts must fit their widths, since the subtraction is unsigned
  // and a longer text would ask for a huge padding.
  std::string q = "Question " + std::to_string(n);
  std::string a = "ANSWER " + std::to_string(n);
  return q + std::string(50 - q.size(), ' ') + a + std::string(28 - a.size(), ' ') + "\r\n";
}

TEST_F(StreamTest, SeekAndTellCountStoredBytesAcrossLineEnds) {
  std::string data;
  for (int n = 1; n <= 10; ++n) data += question_record(n);
  dos_.file("CORVANE.DAT") = data;
  rtl::File* f = rtl::fopen("CORVANE.DAT", "r");
  ASSERT_NE(f, nullptr);
  for (int n : {7, 1, 10, 2}) {  // record 7 straddles the end of the first buffer
    SCOPED_TRACE(n);
    ASSERT_EQ(rtl::fseek(f, (n - 1) * 80L, rtl::kSeekSet), 0);
    std::string got;
    // 79 characters use up 80 stored bytes, because the CR is dropped on the way: 78 of text and
    // the line feed. That is why ftell() below gives n * 80 and not n * 80 - 1.
    for (int i = 0; i < 79; ++i) got += static_cast<char>(rtl::fgetc(f));
    std::string want = question_record(n);
    EXPECT_EQ(got, want.substr(0, 78) + "\n");
    EXPECT_EQ(rtl::ftell(f), n * 80L);
  }
  // The loop ended with record 2, at 160, so 80 back is 80. From the end, 800 - 80 = 720, while
  // -801 would land before the first byte and is refused.
  ASSERT_EQ(rtl::fseek(f, -80, rtl::kSeekCur), 0);
  EXPECT_EQ(rtl::ftell(f), 80);
  ASSERT_EQ(rtl::fseek(f, -80, rtl::kSeekEnd), 0);
  EXPECT_EQ(rtl::ftell(f), 720);
  EXPECT_EQ(rtl::fseek(f, -801, rtl::kSeekEnd), -1);
  EXPECT_EQ(rtl::fseek(f, -1, rtl::kSeekSet), -1);
  EXPECT_EQ(rtl::ftell(f), 720);  // a refused seek leaves the position alone
  rtl::fclose(f);
}

TEST_F(StreamTest, AppendStreamReadsFromTheStartAndWritesAtTheEnd) {
  dos_.file("KARVUSER.FIL") = "abc\r\n";
  rtl::File* f = rtl::fopen("KARVUSER.FIL", "a+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rtl::ftell(f), 0);
  // Reads to the end, then writes with no seek between; the rewind below gives the second write a
  // different position to start from.
  EXPECT_EQ(read_all(f), "abc\n");
  rtl::fputs("d\n", f);
  rtl::rewind(f);
  rtl::fputs("e", f);  // after a seek to the start, still at the end
  rtl::fclose(f);
  EXPECT_EQ(dos_.file("KARVUSER.FIL"), "abc\r\nd\r\ne");

  // Append mode also has to create a file that is not there.
  rtl::File* created = rtl::fopen("NEW.TXT", "a");
  ASSERT_NE(created, nullptr);
  rtl::fputs("x\n", created);
  rtl::fclose(created);
  EXPECT_EQ(dos_.file("NEW.TXT"), "x\r\n");
}

TEST_F(StreamTest, UpdateStreamSwitchesBetweenReadAndWriteWithoutAFlush) {
  dos_.file("U.DAT") = "0123456789";
  rtl::File* f = rtl::fopen("U.DAT", "r+");
  ASSERT_NE(f, nullptr);
  // The first read may fetch the whole file into the buffer and leave the DOS position at its end,
  // yet "XY" must land at 1 and 2. The stream has to step back over what it read ahead each time
  // it turns from reading to writing.
  EXPECT_EQ(rtl::fgetc(f), '0');
  rtl::fputs("XY", f);
  EXPECT_EQ(rtl::fgetc(f), '3');
  rtl::fputc('Z', f);
  EXPECT_EQ(rtl::ftell(f), 5);
  EXPECT_EQ(rtl::fgetc(f), '5');
  rtl::fclose(f);
  EXPECT_EQ(dos_.file("U.DAT"), "0XY3Z56789");
}

TEST_F(StreamTest, RewritingPartsOfARecordInPlaceTouchesOnlyThoseBytes) {
  // Records of 81 bytes here, 79 and the CR LF, so the third begins at 162. The fields written lie
  // at 162 + 31 = 193 and 162 + 73 = 235, the offsets used for the expected bytes.
  std::string stored;
  for (int r = 0; r < 3; ++r) stored += std::string(79, '.') + "\r\n";
  dos_.file("KARVUSER.FIL") = stored;

  rtl::File* f = rtl::fopen("KARVUSER.FIL", "r+");
  ASSERT_NE(f, nullptr);
  // 13 characters and 22 NULs make the 35 bytes written. Neither field holds a line feed, so the
  // text stream stores them at the same length.
  const std::string date_and_points = "06/14/95 3000"s + std::string(22, '\0');
  ASSERT_EQ(rtl::fseek(f, 81 * 2 + 31, rtl::kSeekSet), 0);
  EXPECT_EQ(rtl::fwrite(date_and_points.data(), 1, 35, f), 35u);
  ASSERT_EQ(rtl::fseek(f, 81 * 2 + 73, rtl::kSeekSet), 0);
  EXPECT_EQ(rtl::fwrite("12\0  ", 1, 5, f), 5u);
  rtl::fclose(f);

  std::string expected = stored;
  expected.replace(193, 35, date_and_points);
  expected.replace(235, 5, "12\0  "s);
  EXPECT_EQ(dos_.file("KARVUSER.FIL"), expected);
}

TEST_F(StreamTest, FgetsSplitsALineLongerThanItsBufferAndJoinsOneLongerThanTheStreams) {
  dos_.file("L.TXT") = std::string(100, 'a') + "\r\n" + std::string(1000, 'b') + "\r\nend";
  rtl::File* f = rtl::fopen("L.TXT", "r");
  // Room for 39 characters and the closing NUL, so the 100 a's come as 39, 39 and 22, and the line
  // feed arrives with the last piece.
  char small[40];
  ASSERT_NE(rtl::fgets(small, sizeof small, f), nullptr);
  EXPECT_EQ(std::string(small), std::string(39, 'a'));
  ASSERT_NE(rtl::fgets(small, sizeof small, f), nullptr);
  EXPECT_EQ(std::string(small), std::string(39, 'a'));
  ASSERT_NE(rtl::fgets(small, sizeof small, f), nullptr);
  EXPECT_EQ(std::string(small), std::string(22, 'a') + "\n");

  std::vector<char> big(1200);
  ASSERT_NE(rtl::fgets(big.data(), static_cast<int>(big.size()), f), nullptr);
  EXPECT_EQ(std::string(big.data()), std::string(1000, 'b') + "\n");
  ASSERT_NE(rtl::fgets(small, sizeof small, f), nullptr);
  // A last line without a line end is still returned; the null comes on the call after it.
  EXPECT_EQ(std::string(small), "end");
  EXPECT_EQ(rtl::fgets(small, sizeof small, f), nullptr);
  rtl::fclose(f);
}

TEST_F(StreamTest, DosIsCalledOncePerBufferNotPerByte) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "abc\n";  // 2500 bytes stored
  rtl::File* f = rtl::fopen("BIG.TXT", "w");
  for (char c : text) rtl::fputc(c, f);
  // The counts fit a buffer of 512 bytes: four make 2048, and the remaining 452 go out at
  // fclose(). Stored bytes fill the buffer, CRs included, not the 2000 characters written.
  EXPECT_EQ(dos_.calls(kFnWrite), 4);  // four full buffers so far
  rtl::fclose(f);
  EXPECT_EQ(dos_.calls(kFnWrite), 5);
  EXPECT_EQ(dos_.file("BIG.TXT").size(), 2500u);

  f = rtl::fopen("BIG.TXT", "r");
  EXPECT_EQ(read_all(f), text);
  EXPECT_EQ(dos_.calls(kFnRead), 6);  // five pieces and the empty read at the end
  rtl::fclose(f);
}

TEST_F(StreamTest, FsopenPutsTheSharingModeIntoTheAccessByte) {
  struct Case {
    const char* mode;
    uint8_t share;
    uint8_t access;
  };
  // The sharing mode fills the high digit and the access the low one: 0 reads, 1 writes, 2 does
  // both. So "r+b" with 0x10 gives 0x12. The fake notes the byte for function 3Dh alone, so a "w+"
  // that was created but not opened again would still show 0x21 from the case before.
  const Case cases[] = {
      {"r", rtl::kShareCompat, 0x00},    {"rb", rtl::kShareDenyNone, 0x40},
      {"r+b", rtl::kShareDenyAll, 0x12}, {"a", rtl::kShareDenyWrite, 0x21},
      {"w+", rtl::kShareDenyRead, 0x32},  // created, then opened again to share
  };
  dos_.file("S.DAT") = "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    rtl::File* f = rtl::fsopen("S.DAT", c.mode, c.share);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_.last_open_access(), c.access);
    rtl::fclose(f);
  }
}

TEST_F(StreamTest, FailedOpensReturnNullAndKeepTheDosError) {
  EXPECT_EQ(rtl::fopen("MISSING.TXT", "r"), nullptr);
  EXPECT_EQ(rtl::last_dos_error(), rtl::kDosFileNotFound);
  // exists() looks without adding, whereas file() would put an empty entry into the map.
  EXPECT_FALSE(dos_.exists("MISSING.TXT"));

  for (const char* mode : {"", "x", "rw", "rtb", "r+q"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(rtl::fopen("A.TXT", mode), nullptr);
    EXPECT_EQ(rtl::last_dos_error(), rtl::kDosInvalidAccess);
  }
  EXPECT_EQ(rtl::fsopen("A.TXT", "w", 0x50), nullptr);
  EXPECT_EQ(rtl::fopen("A.TXT", nullptr), nullptr);

  dos_.file("LOCKED.TXT") = "x";
  // The file is there, so the refusal can come from this planned failure alone; it is used up by
  // one open.
  dos_.fail_next(kFnOpen, rtl::kDosAccessDenied);
  EXPECT_EQ(rtl::fopen("LOCKED.TXT", "r+"), nullptr);
  EXPECT_EQ(rtl::last_dos_error(), rtl::kDosAccessDenied);
  // None of the refused opens may leave a DOS handle behind.
  EXPECT_EQ(dos_.open_handles(), 0u);
}

TEST_F(StreamTest, StreamsRunOutAtFifteenAndComeBackWhenClosed) {
  std::vector<rtl::File*> open;
  for (size_t i = 0; i < rtl::kMaxOpenStreams; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    open.push_back(rtl::fopen(name.c_str(), "w"));
    ASSERT_NE(open.back(), nullptr);
  }
  EXPECT_EQ(rtl::fopen("ONE.MORE", "w"), nullptr);
  EXPECT_EQ(rtl::last_dos_error(), rtl::kDosTooManyOpenFiles);
  // A slot from the middle, so the library has to find a free one wherever it lies.
  rtl::fclose(open[3]);
  EXPECT_NE(rtl::fopen("ONE.MORE", "w"), nullptr);
}

TEST_F(StreamTest, WriteFailuresAreReportedByFerrorAndFclose) {
  // The fake reports a full disk as DOS does, without an error: the write succeeds but returns a
  // smaller count, here 100. The stream has to compare the counts and set the disk full error
  // itself.
  dos_.set_disk_space(100);
  rtl::File* f = rtl::fopen("FULL.DAT", "wb");
  const std::string text(600, 'x');
  rtl::fwrite(text.data(), 1, text.size(), f);  // the first buffer meets a full disk
  EXPECT_TRUE(rtl::ferror(f));
  EXPECT_EQ(rtl::last_dos_error(), rtl::kDosDiskFull);
  EXPECT_EQ(rtl::fclose(f), rtl::kEof);

  dos_.file("R.TXT") = "abc";
  f = rtl::fopen("R.TXT", "r");
  EXPECT_EQ(rtl::fputc('x', f), rtl::kEof);  // not open for writing
  EXPECT_TRUE(rtl::ferror(f));
  rtl::clearerr(f);
  EXPECT_EQ(rtl::fgetc(f), 'a');
  // The earlier read may have buffered all of "abc". The failure shows only if the seek makes the
  // stream ask DOS again.
  dos_.fail_next(kFnRead, rtl::kDosAccessDenied);
  rtl::fseek(f, 0, rtl::kSeekSet);
  EXPECT_EQ(rtl::fgetc(f), rtl::kEof);
  EXPECT_TRUE(rtl::ferror(f));
  EXPECT_FALSE(rtl::feof(f));
  rtl::fclose(f);
  EXPECT_EQ(dos_.file("R.TXT"), "abc");
}

TEST_F(StreamTest, StandardStreamsReachHandlesOneAndTwoOnEveryCall) {
  rtl::printf("score %d\n", 42);
  EXPECT_EQ(dos_.console_out(), "score 42\r\n");
  EXPECT_EQ(dos_.calls(kFnWrite), 1);
  rtl::puts("done");
  rtl::putchar('!');
  EXPECT_EQ(dos_.console_out(), "score 42\r\ndone\r\n!");
  // One call each for printf, puts and putchar, so puts sends its text and line end together.
  EXPECT_EQ(dos_.calls(kFnWrite), 3);

  rtl::fputs("\n\n\n  ERROR!\n", rtl::err());
  EXPECT_EQ(dos_.console_err(), "\r\n\r\n\r\n  ERROR!\r\n");

  EXPECT_EQ(rtl::fclose(rtl::out()), 0);  // stays open: the handle is the console's
  rtl::fprintf(rtl::out(), "%s", "again");
  EXPECT_EQ(dos_.console_out(), "score 42\r\ndone\r\n!again");
}

TEST_F(StreamTest, RenameAndRemoveUseTheDosCalls) {
  dos_.file("OLD.TXT") = "x";
  // The lower-case name works because the fake turns names into upper case before it looks them
  // up.
  EXPECT_EQ(rtl::rename("old.txt", "NEW.TXT"), 0);
  EXPECT_EQ(dos_.file("NEW.TXT"), "x");
  EXPECT_EQ(rtl::remove("NEW.TXT"), 0);
  EXPECT_FALSE(dos_.exists("NEW.TXT"));
  EXPECT_EQ(rtl::remove("NEW.TXT"), -1);
  EXPECT_EQ(rtl::last_dos_error(), rtl::kDosFileNotFound);
}

}  // namespace

namespace {

TEST_F(StreamTest, ChsizeCutsOrExtendsTheFileAfterPendingOutput) {
  rtl::File* f = rtl::fopen("T.DAT", "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(rtl::fwrite("0123456789", 1, 10, f), 10u);  // still in the buffer
  // The ten buffered bytes must reach DOS before the cut; written later, they would grow the file
  // again. The position moves back from 10 to the new end at 4.
  EXPECT_EQ(rtl::chsize(f, 4), 0);
  EXPECT_EQ(dos_.file("T.DAT"), "0123");
  EXPECT_EQ(rtl::ftell(f), 4);
  // The two added bytes are NULs, which the s suffix below keeps in the expected text.
  EXPECT_EQ(rtl::chsize(f, 6), 0);
  EXPECT_EQ(dos_.file("T.DAT"), "0123\0\0"s);
  rtl::fclose(f);

  f = rtl::fopen("T.DAT", "rb");
  EXPECT_EQ(rtl::chsize(f, 0), -1);  // a stream that cannot write
  EXPECT_EQ(rtl::last_dos_error(), rtl::kDosAccessDenied);
  rtl::fclose(f);
  EXPECT_EQ(dos_.file("T.DAT").size(), 6u);
}

// Needs no fixture, as the text depends on the code alone. A code without words falls back to its
// hex number.
TEST(DosErrorText, NamesTheCodesInWords) {
  EXPECT_STREQ(rtl::dos_error_text(rtl::kDosAccessDenied), "access denied");
  EXPECT_STREQ(rtl::dos_error_text(rtl::kDosFileNotFound), "file not found");
  EXPECT_STREQ(rtl::dos_error_text(rtl::kDosDiskFull), "disk full");
  EXPECT_STREQ(rtl::dos_error_text(0x59), "DOS error 59h");
}

}  // namespace
