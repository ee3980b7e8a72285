// SPDX-License-Identifier: BSD-3-Clause
// The host layer and the gateway's error pattern, through a probe module
// loaded from its file as a real host would.
#include <gtest/gtest.h>

#include <cmath>

#include "winnow/testhost.h"

using namespace winnow::testhost;

namespace {

// Drives the hostprobe module through the host layer and checks what each call leaves behind.
// Every TEST_F gets its own Module; run() passes a mode string as the first input, with further
// arrays after it, and the test reads the CallResult. The memory checks compare stats() with a
// reading taken earlier in the same test, since the counts cover arrays of all owners. HostArrays
// needs no module and tests the array functions directly.
struct HostTest : ::testing::Test {
  Module probe{"hostprobe"};
  CallResult run(const char* mode, std::vector<const mxArray*> more = {}, int nlhs = 1) {
    // m owns the mode string and must live until call returns, because the input vector holds only
    // raw pointers.
    Array m = makeString(mode);
    std::vector<const mxArray*> in{m.get()};
    in.insert(in.end(), more.begin(), more.end());
    return probe.call(nlhs, in);
  }
};

TEST_F(HostTest, ErrorEndsCallAndReleasesEverything) {
  const Stats before = stats();
  for (const char* mode : {"error", "badalloc"}) {
    CallResult r = run(mode);
    EXPECT_TRUE(r.failed) << mode;
    EXPECT_FALSE(r.carriedOnAfterError) << mode;
    EXPECT_FALSE(r.exceptionEscaped) << mode;
    // In mode "error" the probe has already set plhs[0] to a 3 x 3 matrix when it fails, so null
    // here means the host dropped it; "badalloc" throws before setting any output.
    EXPECT_EQ(r.out(0), nullptr) << "an error discards outputs already made";
  }
  const CallResult error = run("error");
  EXPECT_EQ(error.error, "hostprobe failed on purpose\n");
  EXPECT_EQ(error.errorId, "winnow:hostprobe:onPurpose");
  const CallResult badAlloc = run("badalloc");
  // The probe throws a bare std::bad_alloc, so both the text and the identifier are added on its
  // way out of the gateway.
  EXPECT_EQ(badAlloc.error, "Out of memory");
  EXPECT_EQ(badAlloc.errorId, "winnow:hostprobe:outOfMemory");
  const Stats after = stats();
  // Mode "error" also leaves an mxCalloc block of 1 << 20 bytes unfreed, so equal counts show that
  // the host released it.
  EXPECT_EQ(after.liveArrays, before.liveArrays);
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  // The module's own C++ objects were destroyed before the host took over.
  CallResult live = run("live");
  ASSERT_FALSE(live.failed);
  // The probe subtracts its own guard from the count. Had the four failing calls above each left
  // their Tracked object behind, this would read 4.
  EXPECT_EQ(mxGetScalar(live.out(0)), 0.0);
}

TEST_F(HostTest, HostRaisedErrorPassesThroughTheGateway) {
  CallResult r = run("hosterror");
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(r.carriedOnAfterError);
  EXPECT_EQ(r.error, "raised by the host");
  EXPECT_EQ(r.errorId, "") << "mexErrMsgTxt gives no identifier";
}

TEST_F(HostTest, IdentifiedErrorsFormatTheirMessage) {
  const CallResult direct = run("idformat");
  EXPECT_TRUE(direct.failed);
  EXPECT_FALSE(direct.carriedOnAfterError);
  EXPECT_EQ(direct.error, "3 of five");
  EXPECT_EQ(direct.errorId, "hostprobe:format");
  // The gateway never hands a message over as the format.
  const CallResult percent = run("percent");
  EXPECT_EQ(percent.error, "hostprobe: 100% %s %d");
  EXPECT_EQ(percent.errorId, "winnow:hostprobe:percent");
}

TEST_F(HostTest, SwallowedHostErrorIsReportedAsModuleFault) {
  CallResult r = run("swallow");
  // The probe catches the host's error, sets an output and returns normally, yet the call still
  // counts as failed.
  EXPECT_TRUE(r.failed);
  EXPECT_TRUE(r.carriedOnAfterError);
  EXPECT_EQ(r.error, "swallowed");
}

TEST_F(HostTest, StructsAndCellsOwnTheirMembers) {
  const Stats before = stats();
  {
    // r owns the struct, so the inner scope destroys it before the closing counts are taken.
    CallResult r = run("struct");
    ASSERT_FALSE(r.failed) << r.error;
    const mxArray* s = r.out(0);
    ASSERT_TRUE(mxIsStruct(s));
    EXPECT_STREQ(mxGetFieldNameByNumber(s, 1), "cells");
    EXPECT_EQ(valuesOf<double>(mxGetField(s, 0, "numbers")), (std::vector<double>{1, 2, 3}));
    const mxArray* c = mxGetField(s, 0, "cells");
    EXPECT_EQ(classOf(mxGetCell(c, 0)), "int16");
    // Index 3 is the last element of the 2 x 2 matrix.
    EXPECT_EQ(valuesOf<short>(mxGetCell(c, 0))[3], -7);
    EXPECT_EQ(classOf(mxGetCell(c, 1)), "uint8");
    // The five are the struct, its numbers, the cell array and its two elements; the 10 x 10
    // matrix would be a sixth.
    EXPECT_EQ(stats().liveArrays, before.liveArrays + 5) << "the unreturned array was released";
  }
  EXPECT_EQ(stats().liveArrays, before.liveArrays);
  EXPECT_EQ(stats().liveBytes, before.liveBytes);
}

TEST_F(HostTest, CharactersAreSixteenBitCodeUnits) {
  Array s = makeString("ab");
  // 0x394 needs more than 8 bits: cut to one byte it would come back as 0x94.
  mxGetChars(s.get())[1] = u'\u0394';
  CallResult r = run("chars", {s.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(valuesOf<double>(r.out(0)), (std::vector<double>{97, 0x394}));
}

TEST_F(HostTest, ConsoleWarningsAndLock) {
  CallResult r = run("talk");
  EXPECT_EQ(r.console, "value 3 of 0.500000\n");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"hostprobe warns"}));
  // A warning without an identifier still adds an empty entry, which keeps warningIds in step with
  // warnings.
  EXPECT_EQ(r.warningIds, (std::vector<std::string>{""}));
  CallResult identified = run("warnid");
  EXPECT_FALSE(identified.failed);
  EXPECT_EQ(identified.warnings, (std::vector<std::string>{"hostprobe warns 100%"}));
  EXPECT_EQ(identified.warningIds, (std::vector<std::string>{"winnow:hostprobe:onPurpose"}));
  EXPECT_FALSE(probe.locked());
  run("lock");
  EXPECT_TRUE(probe.locked());
}

TEST_F(HostTest, CheckedTruncation) {
  // The limits apply after truncation toward zero: 5.99 becomes 5 and passes, while 6 is refused.
  // NaN and the infinities must fail too.
  struct Case {
    double in;
    bool ok;
    double out;
  } cases[] = {{2.9, true, 2}, {-2.9, true, -2}, {5.99, true, 5},      {6, false, 0},
               {-6, false, 0}, {NAN, false, 0},  {INFINITY, false, 0}, {-1e300, false, 0}};
  for (const Case& c : cases) {
    Array v = makeScalar(c.in);
    CallResult r = run("trunc", {v.get()});
    EXPECT_EQ(r.failed, !c.ok) << c.in;
    if (c.ok)
      EXPECT_EQ(mxGetScalar(r.out(0)), c.out) << c.in;
    else
      EXPECT_EQ(r.errorId + " " + r.error, "winnow:hostprobe:outOfRange not in -5..5") << c.in;
  }
}

TEST(HostArrays, ShapesAndScalars) {
  Array a = makeNumeric(mxUINT8_CLASS, {2, 3, 4});
  EXPECT_EQ(mxGetM(a.get()), 2u);
  EXPECT_EQ(mxGetN(a.get()), 12u) << "columns are the product of the trailing sizes";
  EXPECT_EQ(mxGetNumberOfDimensions(a.get()), 3u);
  // Setting the column count folds the trailing sizes into one, so 2 x 3 x 4 becomes 2 x 5.
  mxSetN(a.get(), 5);
  EXPECT_EQ(dimsOf(a.get()), (std::vector<std::size_t>{2, 5}));
  EXPECT_TRUE(mxIsEmpty(makeEmpty().get()));
  EXPECT_TRUE(mxIsComplex(makeComplex(1, 1).get()));
  EXPECT_TRUE(mxIsSparse(makeSparse(2, 2).get()));
  EXPECT_EQ(mxGetScalar(makeTyped<int32_t>(mxINT32_CLASS, 1, 1, {-4}).get()), -4.0);
  char buf[3];
  // Three bytes hold "ab" and its terminator exactly; "abc" would need four.
  EXPECT_EQ(mxGetString(makeString("ab").get(), buf, 3), 0);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(mxGetString(makeString("abc").get(), buf, 3), 1) << "truncated copy reports failure";
}

}  // namespace
