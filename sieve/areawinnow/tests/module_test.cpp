// SPDX-License-Identifier: BSD-3-Clause
// areawinnow through the host, as a user calls it: every argument check and
// its order, conversion, output classes and shapes, and the consistency of
// the output types with one another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "planar_checks.h"
#include "winnow/testhost.h"

using namespace winnow::testhost;

namespace {

// Runs the module through checkedCall and compares its outputs with literal results or with a
// second computation written in the test. The first tests use small hand-made images whose results
// can be traced by eye. The last ones share forEachGeneratedStep, which sieves random images with
// six output types and hands each step to a callback, so that the types are checked against one
// another. There 'l' serves as the reference: the image after one step is the input of the next.
// Array data is column-major, element r + M * c counted from 0, while element numbers inside the
// output structs count from 1.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct AreawinnowTest : ::testing::Test {
  Module aw{"areawinnow"};

  // Takes borrowed pointers, so the Array objects behind them must stay alive until the call
  // returns. It reports failure in the result instead of asserting, which lets a test expect an
  // error.
  CallResult call(int nlhs, const std::vector<const mxArray*>& in) { return checkedCall(aw, nlhs, in); }
};

// v runs down the columns: in a 3 x 4 image v[1] is row 1 of column 0 and v[3] is row 0 of column
// 1.
Array image(std::size_t m, std::size_t n, std::vector<std::uint8_t> v) {
  return makeTyped<std::uint8_t>(mxUINT8_CLASS, m, n, v);
}

Array row(std::vector<double> v) { return makeDouble(1, v.size(), v); }

// ---- argument checking --------------------------------------------------------

TEST_F(AreawinnowTest, ChecksArgumentsInOrderWithTheirMessages) {
  ArrayPool pool;
  // The cases for inputs 1 to 6 come from the list that the areawinnow32 test also uses, so a
  // change there affects both modules. Only the cases of the seventh input are written out here.
  std::vector<CheckCase> cases = winnow::planar::testing::planarInputCases(pool, "areawinnow");
  auto img = [&] { return pool(image(2, 2, {1, 2, 3, 4})); };
  auto one = [&] { return pool(makeScalar(1)); };
  auto str = [&](const char* s) { return pool(makeString(s)); };
  // The seventh input, proportionOldArea.
  // clang-format off
  const std::vector<CheckCase> proportion = {
      {"char proportion", 1,
       {img(), one(), str("m"), one(), str("l"), pool(makeScalar(4)), str("a")},
       "proportionOldArea must be DOUBLE scalar", "winnow:areawinnow:badProportionClass"},
      {"proportion 1", 1, {img(), one(), str("m"), one(), str("l"), pool(makeScalar(4)), pool(makeScalar(1))},
       "proportionOldArea must be in range 0=<MaxAreaVariation<1", "winnow:areawinnow:badProportion"},
      {"proportion -0.1", 1,
       {img(), one(), str("m"), one(), str("l"), pool(makeScalar(4)), pool(makeScalar(-0.1))},
       "proportionOldArea must be in range 0=<MaxAreaVariation<1", "winnow:areawinnow:badProportion"},
      {"proportion NaN", 1,
       {img(), one(), str("m"), one(), str("l"), pool(makeScalar(4)), pool(makeScalar(kNaN))},
       "proportionOldArea must be in range 0=<MaxAreaVariation<1", "winnow:areawinnow:badProportion"},
      {"proportion 0.999", 1,
       {img(), one(), str("m"), one(), str("l"), pool(makeScalar(4)), pool(makeScalar(0.999))}, nullptr},
      {"proportion checked before data", 1,
       {pool(makeDouble(1, 2, {1, 300})), one(), str("m"), one(), str("l"), pool(makeScalar(4)), pool(makeScalar(2))},
       "proportionOldArea must be in range 0=<MaxAreaVariation<1", "winnow:areawinnow:badProportion"},
  };
  // clang-format on
  cases.insert(cases.end(), proportion.begin(), proportion.end());
  // A null message marks a call that must succeed. NaN is refused because the module tests !(p >=
  // 0.0 && p < 1.0), and comparisons with NaN are false. In the last case both the 300 in the
  // image and the proportion 2 are out of range, and getting the proportion's message proves which
  // check runs first.
  for (const CheckCase& c : cases) EXPECT_EQ(checkOutcome(aw, c), "");
}

TEST_F(AreawinnowTest, TruncatesNumbersTowardZero) {
  // 255.9 becomes 255 and -0.9 becomes 0; mesh 2.9 acts as 2; slot 1.7 as 1.
  Array img = makeDouble(1, 3, {255.9, 100, -0.9});
  // Mesh 0 merges nothing and runs no pre-pass, so the output shows the converted input itself.
  Array m0 = makeScalar(0);
  CallResult r = call(1, {img.get(), m0.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(valuesOf<std::uint8_t>(r.out(0)), (std::vector<std::uint8_t>{255, 100, 0}));

  std::vector<std::uint8_t> v(12, 50);
  v[0] = 90, v[1] = 90;  // an area-2 maximum
  Array b = image(3, 4, v);
  // Mesh 1.9 is the value that tells truncation from rounding: rounded to 2 it would remove the
  // area-2 maximum, cut to 1 it must leave it. Slot 1.7 rounded to 2 would name a second output
  // while the calls ask for one.
  Array m29 = makeScalar(2.9), m19 = makeScalar(1.9), f = makeString("o"), s = makeScalar(1.7);
  CallResult two = call(1, {b.get(), m29.get(), f.get(), s.get()});
  CallResult one = call(1, {b.get(), m19.get(), f.get(), s.get()});
  EXPECT_EQ(valuesOf<std::uint8_t>(two.out(0)), std::vector<std::uint8_t>(12, 50));
  EXPECT_EQ(valuesOf<std::uint8_t>(one.out(0)), v);
}

// ---- outputs ---------------------------------------------------------------------

TEST_F(AreawinnowTest, OutputClassesAndShapes) {
  // Holds only the types that return an image. 'g' and 'v' are absent because they return structs,
  // and the lookup further down picks the branch by that.
  const std::map<char, std::string> cls = {{'l', "uint8"}, {'b', "int16"}, {'f', "int16"}, {'e', "int16"}};
  // An empty image must keep both of its sizes, so 0 x 3 and 5 x 0 have to come back as such and
  // not as 0 x 0.
  for (auto [M, N] : {std::pair<std::size_t, std::size_t>{4, 6}, {0, 3}, {5, 0}, {0, 0}, {1, 1}}) {
    Array img = makeNumeric(mxUINT8_CLASS, {M, N});
    Array mesh = row({0, 3}), filt = makeString("mo"), slots = row({1, 2});
    for (char t : {'l', 'b', 'f', 'e', 'g', 'v'}) {
      Array type = makeString(std::string(1, t));
      CallResult r = call(2, {img.get(), mesh.get(), filt.get(), slots.get(), type.get()});
      ASSERT_FALSE(r.failed) << r.error;
      for (int k = 0; k < 2; ++k) {
        const mxArray* o = r.out(k);
        ASSERT_NE(o, nullptr);
        if (cls.count(t)) {
          EXPECT_EQ(classOf(o), cls.at(t));
          EXPECT_EQ(dimsOf(o), (std::vector<std::size_t>{M, N}));
        } else if (t == 'g') {
          ASSERT_TRUE(mxIsStruct(o));
          const char* names[] = {"Number",    "area",      "value", "level",
                                 "deltaArea", "last_area", "root",  "PictureElement"};
          ASSERT_EQ(mxGetNumberOfFields(o), 8);
          // The order of the fields matters as well as their names, since other checks read them
          // by number.
          for (int f = 0; f < 8; ++f) EXPECT_STREQ(mxGetFieldNameByNumber(o, f), names[f]);
        } else {
          ASSERT_TRUE(mxIsStruct(o));
          const char* names[] = {"value",
                                 "AdjacencyFlags",
                                 "root_PicElementPtr",
                                 "next_PicElementPtr",
                                 "OffsetToNextBoundaryPicElementPtr",
                                 "last_area"};
          ASSERT_EQ(mxGetNumberOfFields(o), 6);
          for (int f = 0; f < 6; ++f) {
            EXPECT_STREQ(mxGetFieldNameByNumber(o, f), names[f]);
            // Each field is one row with an entry per pixel: a 4 x 6 image gives 1 x 24, and a 5 x
            // 0 image gives 1 x 0.
            EXPECT_EQ(dimsOf(mxGetFieldByNumber(o, 0, f)), (std::vector<std::size_t>{1, M * N}));
          }
        }
      }
    }
  }
}

TEST_F(AreawinnowTest, StepThatMergesNothing) {
  Array img = image(2, 2, {1, 2, 3, 4});
  Array mesh = makeScalar(0), filt = makeString("m"), slot = makeScalar(1);
  Array tb = makeString("b"), tg = makeString("g");
  CallResult b = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), tb.get()});
  EXPECT_EQ(valuesOf<std::int16_t>(b.out(0)), std::vector<std::int16_t>(4, 0));
  CallResult g = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), tg.get()});
  const mxArray* s = g.out(0);
  EXPECT_EQ(mxGetScalar(mxGetField(s, 0, "Number")), 0.0);
  // Starts at 1 because field 0, Number, is a scalar even when there are no granules. The other
  // seven fields hold one entry per granule and so have no columns here.
  for (int f = 1; f < 8; ++f) EXPECT_EQ(dimsOf(mxGetFieldByNumber(s, 0, f)), (std::vector<std::size_t>{1, 0}));
  EXPECT_TRUE(mxIsCell(mxGetField(s, 0, "PictureElement")));
}

TEST_F(AreawinnowTest, EmptyMeshesWriteNoOutput) {
  Array img = image(2, 2, {1, 2, 3, 4});
  Array none = makeEmpty();
  CallResult r = call(1, {img.get(), none.get()});
  ASSERT_FALSE(r.failed) << r.error;
  // With no mesh there is no step to fill a slot. The call still succeeds, and the requested
  // output stays null.
  EXPECT_EQ(r.out(0), nullptr);
}

// ---- warnings on inputs seldom meant as they are read ------------------------

// An array of the given sizes and class holding data (column-major).
template <class T>
Array shaped(mxClassID cls, std::vector<std::size_t> dims, const std::vector<T>& data) {
  // The copy length comes from data alone, so T must have the element size of cls, and data must
  // hold exactly as many elements as the product of dims.
  Array a = makeNumeric(cls, dims);
  std::memcpy(mxGetData(a.get()), data.data(), data.size() * sizeof(T));
  return a;
}

TEST_F(AreawinnowTest, WarnsOfPlanesSideBySideAndOfImagesInZeroToOne) {
  // Each case: the image, the warnings' identifiers in order, and the bytes
  // the sieve must see (the result is that of sieving them as a matrix).
  std::mt19937 rng(5);
  std::vector<std::uint8_t> rgb(4 * 5 * 3);
  for (auto& v : rgb) v = static_cast<std::uint8_t>(rng() % 256);
  std::vector<double> unit(4 * 5 * 3);
  // Dividing 0 to 999 by 999.0 makes both ends reachable, so the values span 0 to 1 inclusive
  // without leaving that range.
  for (auto& v : unit) v = (rng() % 1000) / 999.0;  // 0 to 1, with fractions
  // Applies the same truncation the module is expected to apply: a value below 1 becomes 0, and
  // only an exact 1.0 becomes 1.
  const std::vector<std::uint8_t> unitBytes = [&] {
    std::vector<std::uint8_t> b;
    for (double v : unit) b.push_back(static_cast<std::uint8_t>(v));
    return b;
  }();
  std::vector<double> mask(12, 0.0);
  mask[3] = mask[4] = 1.0;
  const std::vector<std::uint8_t> maskBytes(mask.begin(), mask.end());
  // The identifiers are compared as a list, so where both are expected the one for the planes must
  // come first.
  const std::string planes = "winnow:areawinnow:planesSideBySide", unitRange = "winnow:areawinnow:unitRangeImage";
  struct Case {
    const char* what;
    Array image;
    std::vector<std::string> ids;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"RGB uint8", shaped<std::uint8_t>(mxUINT8_CLASS, {4, 5, 3}, rgb), {planes}, rgb});
  cases.push_back({"the same bytes as a matrix", image(4, 15, rgb), {}, rgb});
  cases.push_back({"four-dimensional", shaped<std::uint8_t>(mxUINT8_CLASS, {4, 5, 1, 3}, rgb), {planes}, rgb});
  // A third dimension of 1 adds no second plane, so this must pass without a warning, whereas 4 x
  // 5 x 1 x 3 above still has three planes.
  cases.push_back({"one plane", shaped<std::uint8_t>(mxUINT8_CLASS, {4, 15, 1}, rgb), {}, rgb});
  cases.push_back(
      {"RGB double in 0..1", shaped<double>(mxDOUBLE_CLASS, {4, 5, 3}, unit), {planes, unitRange}, unitBytes});
  cases.push_back({"grey double in 0..1", makeDouble(4, 15, unit), {unitRange}, unitBytes});
  cases.push_back(
      {"constant 0.5", makeDouble(3, 4, std::vector<double>(12, 0.5)), {unitRange}, std::vector<std::uint8_t>(12, 0)});
  // Converting 0 and 1 to bytes changes nothing, so staying within 0 to 1 is not enough for the
  // warning: some value must also lose a fraction.
  cases.push_back({"0s and 1s lose nothing", makeDouble(3, 4, mask), {}, maskBytes});
  cases.push_back({"all zero", makeDouble(3, 4, std::vector<double>(12, 0.0)), {}, std::vector<std::uint8_t>(12, 0)});
  cases.push_back({"all one", makeDouble(3, 4, std::vector<double>(12, 1.0)), {}, std::vector<std::uint8_t>(12, 1)});
  // One value above 1 takes the image out of the unit range, so the fractions lost by 0.5 and 0.25
  // bring no warning. The next case does the same with a value below 0.
  cases.push_back({"fractions up to 1.5", makeDouble(1, 3, {0.5, 1.5, 0.25}), {}, {0, 1, 0}});
  cases.push_back({"a value below 0", makeDouble(1, 3, {0.5, -0.5, 0.25}), {}, {0, 0, 0}});
  cases.push_back({"uint8 0s and 1s", image(1, 3, {0, 1, 1}), {}, {0, 1, 1}});

  Array mesh = makeScalar(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult r = call(1, {c.image.get(), mesh.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.warningIds, c.ids);
    // mxGetN returns the product of all dimensions after the first, so for a 4 x 5 x 3 array this
    // builds the 4 x 15 matrix the module is expected to sieve. The output must have that shape
    // too, not the three dimensions of the input.
    Array plain = image(mxGetM(c.image.get()), mxGetN(c.image.get()), c.bytes);
    CallResult expected = call(1, {plain.get(), mesh.get()});
    EXPECT_EQ(valuesOf<std::uint8_t>(r.out(0)), valuesOf<std::uint8_t>(expected.out(0)));
    EXPECT_EQ(dimsOf(r.out(0)), dimsOf(plain.get()));
  }

  // The texts name the sizes; a call that fails warns of nothing.
  CallResult r = call(1, {cases[0].image.get(), mesh.get()});
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("Input image is 4 x 5 x 3: its 3 planes are sieved as one 4 x 15 image"),
            std::string::npos)
      << r.warnings[0];
  Array bad = makeScalar(-1);
  // Case 4, the RGB double image, gives both warnings when its call succeeds; here the mesh of -1
  // makes the call fail. The cases are picked by position, so a case inserted before it would
  // change which image is tested.
  CallResult failed = call(1, {cases[4].image.get(), bad.get()});
  EXPECT_TRUE(failed.failed);
  EXPECT_TRUE(failed.warnings.empty());
}

TEST_F(AreawinnowTest, LaterStepInTheSameSlotReplacesTheEarlierOne) {
  // Taken outside the inner block, so that the inputs and the result are destroyed before the
  // counts are compared. What is still alive afterwards would be an array that the replaced output
  // left behind.
  const Stats before = stats();
  {
    std::vector<std::uint8_t> v(16, 10);
    v[5] = 40;
    Array img = image(4, 4, v);
    // Both steps write slot 1, with different results: mesh 0 leaves the 40 in place and mesh 1
    // removes it. An output of 10 throughout can therefore only come from the second step.
    Array mesh = row({0, 1}), filt = makeString("mm"), slots = row({1, 1});
    CallResult r = call(1, {img.get(), mesh.get(), filt.get(), slots.get()});
    EXPECT_EQ(valuesOf<std::uint8_t>(r.out(0)), std::vector<std::uint8_t>(16, 10));
  }
  EXPECT_EQ(stats().liveArrays, before.liveArrays);
  EXPECT_EQ(stats().liveBytes, before.liveBytes);
}

TEST_F(AreawinnowTest, AStepReplacingAnOutputNeedsRoomForOneOutputOnly) {
  // The earlier step's array is released before the later one is made.
  Array img = makeNumeric(mxUINT8_CLASS, {600, 500});
  for (const char* type : {"l", "b", "g"}) {
    Array one = row({1}), two = row({0, 1}), filt1 = makeString("m"), filt2 = makeString("mm"), slot1 = row({1}),
          slots2 = row({1, 1}), t = makeString(type);
    CallResult once = call(1, {img.get(), one.get(), filt1.get(), slot1.get(), t.get()});
    CallResult twice = call(1, {img.get(), two.get(), filt2.get(), slots2.get(), t.get()});
    ASSERT_FALSE(once.failed || twice.failed) << type;
    EXPECT_EQ(twice.peakBytes, once.peakBytes) << type;
  }
}

TEST_F(AreawinnowTest, BandPassOfTwoSteps) {
  // Output 1 is the input minus the image after step 0, output 2 the image
  // after step 0 minus the image after step 1.
  const std::vector<std::uint8_t> v = {10, 10, 10, 10, 10, 10, 60, 10, 10, 10, 10, 10, 70,
                                       70, 10, 10, 10, 10, 5,  10, 10, 10, 10, 10, 10};
  Array img = image(5, 5, v);
  Array mesh = row({1, 2}), slots = row({1, 2}), filt = makeString("mm"), tb = makeString("b"), tl = makeString("l");
  CallResult b = call(2, {img.get(), mesh.get(), filt.get(), slots.get(), tb.get()});
  CallResult l = call(2, {img.get(), mesh.get(), filt.get(), slots.get(), tl.get()});
  ASSERT_FALSE(b.failed || l.failed);
  const auto b1 = valuesOf<std::int16_t>(b.out(0)), b2 = valuesOf<std::int16_t>(b.out(1));
  const auto l1 = valuesOf<std::uint8_t>(l.out(0)), l2 = valuesOf<std::uint8_t>(l.out(1));
  for (int k = 0; k < 25; ++k) {
    EXPECT_EQ(b1[k], v[k] - l1[k]) << k;
    EXPECT_EQ(b2[k], l1[k] - l2[k]) << k;
  }
  // The 60 at element 6 and the 5 at element 18 are single pixels and go at mesh 1, giving 60 - 10
  // = 50 and 5 - 10 = -5. The pair of 70 at elements 12 and 13 has area 2, survives step 0 and
  // appears in output 2 as 70 - 10 = 60.
  EXPECT_EQ(b1[6], 50);
  EXPECT_EQ(b1[18], -5);
  EXPECT_EQ(b2[12], 60);
  EXPECT_EQ(l2, std::vector<std::uint8_t>(25, 10));
}

TEST_F(AreawinnowTest, FlatteningPeaksAndOutlines) {
  // A granule of 5 and 8 next to each other becomes 8 at both; a -3 granule
  // touching it stays a component of its own.
  {
    // Input column-major 1 x 4 difference would need a sieve; build it from an
    // image whose step-0 'b' is exactly [5 8 -3 0]: a 1 x 4 row where the
    // first two pixels form a two-level maximum and the third a minimum.
    Array img = makeTyped<std::uint8_t>(mxUINT8_CLASS, 1, 5, {25, 28, 17, 20, 20});
    // The pre-pass first raises 25 to its only neighbour 28 and then 17 to 20, giving 28 28 20 20
    // 20. Mesh 2 lowers the pair to 20. Against the input that leaves 25 - 20 = 5, 28 - 20 = 8 and
    // 17 - 20 = -3.
    Array mesh = makeScalar(2), filt = makeString("m"), slot = makeScalar(1);
    Array tb = makeString("b"), tf = makeString("f"), te = makeString("e");
    CallResult b = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), tb.get()});
    ASSERT_FALSE(b.failed) << b.error;
    // Checked fatally first, because the expected 'f' and 'e' values below are worked out from
    // exactly this difference.
    ASSERT_EQ(valuesOf<std::int16_t>(b.out(0)), (std::vector<std::int16_t>{5, 8, -3, 0, 0}));
    CallResult f = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), tf.get()});
    EXPECT_EQ(valuesOf<std::int16_t>(f.out(0)), (std::vector<std::int16_t>{8, 8, -3, 0, 0}));
    CallResult e = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), te.get()});
    EXPECT_EQ(valuesOf<std::int16_t>(e.out(0)), (std::vector<std::int16_t>{0, 8, -3, 0, 0}))
        << "element 0's only neighbour inside the image belongs to its granule";
  }
  {
    // A 3 x 3 plateau of 90 on 20: 'e' keeps the peak on the ring, 0 at the centre.
    std::vector<std::uint8_t> v(25, 20);
    for (int c = 1; c <= 3; ++c)
      for (int r = 1; r <= 3; ++r) v[r + 5 * c] = 90;
    Array img = image(5, 5, v);
    // The block has 9 pixels, so mesh 9 is the smallest that removes it, and the difference is 90
    // - 20 = 70 over the whole block. Its eight outer pixels each touch the background directly;
    // only the centre has neighbours in the block alone.
    Array mesh = makeScalar(9), filt = makeString("o"), slot = makeScalar(1), te = makeString("e");
    CallResult e = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), te.get()});
    const auto d = valuesOf<std::int16_t>(e.out(0));
    for (int c = 0; c < 5; ++c)
      for (int r = 0; r < 5; ++r) {
        const bool inside = r >= 1 && r <= 3 && c >= 1 && c <= 3;
        EXPECT_EQ(d[r + 5 * c], (inside && !(r == 2 && c == 2)) ? 70 : 0) << r << "," << c;
      }
  }
}

TEST_F(AreawinnowTest, ConnectivityChangesTheRegions) {
  // [10 20; 20 10]: four regions with connectivity 4, two with 8.
  Array img = image(2, 2, {10, 20, 20, 10});
  Array mesh = makeScalar(0), filt = makeString("m"), slot = makeScalar(1), tv = makeString("v");
  Array c4 = makeScalar(4), c8 = makeScalar(8);
  CallResult r4 = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), tv.get(), c4.get()});
  CallResult r8 = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), tv.get(), c8.get()});
  EXPECT_EQ(valuesOf<double>(mxGetField(r4.out(0), 0, "root_PicElementPtr")), (std::vector<double>{-1, -1, -1, -1}));
  // A root holds minus its area, and a member holds the number of its root counted from 1. With
  // connectivity 8 elements 0 and 3 join under element 0, and elements 1 and 2 under element 1, so
  // the last two entries read 2 and 1. With connectivity 4 the diagonals do not join and each
  // pixel is a root of area 1.
  EXPECT_EQ(valuesOf<double>(mxGetField(r8.out(0), 0, "root_PicElementPtr")), (std::vector<double>{-2, -2, 2, 1}));
}

TEST_F(AreawinnowTest, CapacityMessages) {
  // A ramp merged again and again records all its members each time.
  std::vector<double> ramp(150);
  for (int i = 0; i < 150; ++i) ramp[i] = i;
  Array img = makeDouble(1, 150, ramp);
  // Closing the ramp grows one region from its low end, and each merge lists the whole region so
  // far. The list thus grows with about half the square of the length: near 11000 members for 150
  // pixels but near 7000 for 120, which is why the shorter ramp below still fits.
  Array mesh = makeScalar(150), filt = makeString("c"), slot = makeScalar(1), tg = makeString("g");
  CallResult r = call(1, {img.get(), mesh.get(), filt.get(), slot.get(), tg.get()});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "Out of space for list of granules");
  EXPECT_EQ(r.errorId, "winnow:areawinnow:outOfGranuleSpace");
  Array shorter = makeDouble(1, 120, std::vector<double>(ramp.begin(), ramp.begin() + 120));
  CallResult ok = call(1, {shorter.get(), mesh.get(), filt.get(), slot.get(), tg.get()});
  EXPECT_FALSE(ok.failed) << ok.error;

  // 2176 single-pixel minima around one background fall into one bucket of the
  // adjacent-region set (2048 keys).
  const std::size_t M = 256, N = 136;
  std::vector<std::uint8_t> dots(M * N, 100);
  // Dots on odd rows and columns never touch, not even diagonally, so each is a minimum of its
  // own: 128 rows times 68 columns, 8704 dots. The 2176 that share a bucket are a quarter of them.
  for (std::size_t c = 1; c < N; c += 2)
    for (std::size_t rr = 1; rr < M; rr += 2) dots[rr + M * c] = 50;
  Array d = image(M, N, dots);
  Array zero = makeScalar(0);
  CallResult a = call(1, {d.get(), zero.get()});
  EXPECT_TRUE(a.failed);
  EXPECT_EQ(a.error, "Out of space for list of adjacent regions");
  EXPECT_EQ(a.errorId, "winnow:areawinnow:outOfAdjacencySpace");
  // The pre-pass fills single pixels before any region exists.
  Array m1 = makeScalar(1);
  CallResult pre = call(1, {d.get(), m1.get()});
  EXPECT_FALSE(pre.failed) << pre.error;
  EXPECT_EQ(valuesOf<std::uint8_t>(pre.out(0)), std::vector<std::uint8_t>(M * N, 100));
}

TEST_F(AreawinnowTest, LargestImageIsAccepted) {
  Array img = makeNumeric(mxUINT8_CLASS, {2048, 2048});
  Array mesh = makeScalar(10);
  CallResult r = call(1, {img.get(), mesh.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(dimsOf(r.out(0)), (std::vector<std::size_t>{2048, 2048}));
}

// ---- consistency of the output types ----------------------------------------------

struct Generated {
  std::size_t M, N;
  std::vector<std::uint8_t> pixels;
  // Entry k of meshes and character k of filters together describe step k, so the two must keep
  // equal length.
  std::vector<double> meshes;
  std::string filters;
  int conn;
};

Generated generate(std::mt19937& rng, int t) {
  Generated g;
  // The order of the draws decides the cases: adding or moving one changes this image and those
  // after it, and with them the case numbers in failure messages.
  g.M = std::uniform_int_distribution<std::size_t>(1, 14)(rng);
  g.N = std::uniform_int_distribution<std::size_t>(1, 14)(rng);
  // Every third case has only the values 0, 64, 128 and 192, so that equal neighbours form larger
  // flat regions. The others use the full range with a step of 1.
  const int levels = t % 3 == 0 ? 4 : 256;
  g.pixels.resize(g.M * g.N);
  for (auto& p : g.pixels)
    p = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, levels - 1)(rng) * (256 / levels));
  g.meshes = {0};  // no pre-pass, so that every merge is a granule of its step
  double m = 0;
  const char codes[] = "mocMN";
  g.filters = "m";
  for (int i = 0; i < 3; ++i) {
    // Each increment is at least 1, so the meshes rise strictly from 0 and reach 24 at most.
    m += std::uniform_int_distribution<int>(1, 8)(rng);
    g.meshes.push_back(m);
    g.filters += codes[std::uniform_int_distribution<int>(0, 4)(rng)];
  }
  g.conn = t % 2 ? 8 : 4;
  return g;
}

// The components of one sign of a difference image (independent flood).
std::vector<std::vector<std::size_t>> components(const std::vector<std::int16_t>& d, std::size_t M, std::size_t N,
                                                 int conn) {
  std::vector<int> label(d.size(), -1);
  std::vector<std::vector<std::size_t>> comps;
  for (std::size_t s = 0; s < d.size(); ++s) {
    if (d[s] == 0 || label[s] >= 0) continue;
    comps.emplace_back();
    std::vector<std::size_t> stack{s};
    // Elements are labelled when pushed, not when popped, so none can enter the stack twice. The
    // label is also what keeps the outer loop from starting the same component again.
    label[s] = static_cast<int>(comps.size() - 1);
    while (!stack.empty()) {
      const std::size_t e = stack.back();
      stack.pop_back();
      comps.back().push_back(e);
      // Signed, because a neighbour of row or column 0 lies at -1 and must fail the bounds test
      // instead of wrapping to a huge unsigned number.
      const long r = static_cast<long>(e % M), c = static_cast<long>(e / M);
      for (long dr = -1; dr <= 1; ++dr)
        for (long dc = -1; dc <= 1; ++dc) {
          if ((dr == 0 && dc == 0) || (conn == 4 && dr != 0 && dc != 0)) continue;
          const long rr = r + dr, cc = c + dc;
          if (rr < 0 || cc < 0 || rr >= static_cast<long>(M) || cc >= static_cast<long>(N)) continue;
          const std::size_t n = static_cast<std::size_t>(rr) + M * static_cast<std::size_t>(cc);
          // Comparing with the sign of the seed keeps touching positive and negative areas apart,
          // and the test for 0 is needed since (d[n] > 0) alone would count 0 as negative.
          if (label[n] < 0 && d[n] != 0 && (d[n] > 0) == (d[s] > 0)) {
            label[n] = label[s];
            stack.push_back(n);
          }
        }
    }
  }
  return comps;
}

// One step of a generated call, with the outputs of every type.
struct GeneratedStep {
  int t = 0, k = 0;  // case and step
  const Generated* g = nullptr;
  std::size_t MN = 0;
  // The pointers lead to locals of forEachGeneratedStep and hold only while check runs; a callback
  // must not keep them.
  const std::vector<std::uint8_t>* before = nullptr;  // the image before the step
  std::vector<std::uint8_t> l;
  std::vector<std::int16_t> b;
  // k counts from 0 and equals the output position, as step k writes slot k + 1. A type that was
  // not called makes at() throw.
  const mxArray* out(char type) const { return outputs->at(type).out(k); }
  const std::map<char, CallResult>* outputs = nullptr;
};

// Calls areawinnow with every output type on 300 generated images (4 steps,
// each writing its own slot) and hands each step to check; stops at the
// first fatal failure.
void forEachGeneratedStep(AreawinnowTest& test, const std::function<void(const GeneratedStep&)>& check) {
  // The fixed seed repeats the same cases on each run. The distributions in generate are not
  // specified bit for bit by the standard, so another standard library may produce other images
  // from it.
  std::mt19937 rng(7);
  for (int t = 0; t < 300; ++t) {
    const Generated g = generate(rng, t);
    Array img = image(g.M, g.N, g.pixels);
    Array mesh = row(g.meshes), filt = makeString(g.filters), slots = row({1, 2, 3, 4}), conn = makeScalar(g.conn);
    std::map<char, CallResult> out;
    for (char type : {'l', 'b', 'f', 'e', 'g', 'v'}) {
      Array tp = makeString(std::string(1, type));
      out[type] = test.call(4, {img.get(), mesh.get(), filt.get(), slots.get(), tp.get(), conn.get()});
      ASSERT_FALSE(out[type].failed) << out[type].error;
    }
    std::vector<std::uint8_t> before = g.pixels;
    for (int k = 0; k < 4; ++k) {
      GeneratedStep step;
      step.t = t;
      step.k = k;
      step.g = &g;
      step.MN = g.M * g.N;
      step.before = &before;
      step.outputs = &out;
      step.l = valuesOf<std::uint8_t>(out['l'].out(k));
      step.b = valuesOf<std::int16_t>(out['b'].out(k));
      check(step);
      // A failed ASSERT inside check leaves only the callback, so without this test the loop would
      // go on through the remaining steps and cases.
      if (::testing::Test::HasFatalFailure()) return;
      // Must follow check, which still needs the image from before the step.
      before = step.l;
    }
  }
}

TEST_F(AreawinnowTest, BandPassIsThePreviousMinusTheSievedImage) {
  forEachGeneratedStep(*this, [](const GeneratedStep& s) {
    for (std::size_t e = 0; e < s.MN; ++e) {
      // Both bytes are promoted to int before the subtraction, so a pixel raised by the step gives
      // a proper negative number.
      ASSERT_EQ(s.b[e], (*s.before)[e] - s.l[e]) << "case " << s.t << " step " << s.k << " element " << e;
    }
  });
}

TEST_F(AreawinnowTest, GranulesOfAStepAddUpToItsBandPass) {
  forEachGeneratedStep(*this, [](const GeneratedStep& s) {
    std::vector<int> sum(s.MN, 0);
    const mxArray* gs = s.out('g');
    const std::size_t K = static_cast<std::size_t>(mxGetScalar(mxGetField(gs, 0, "Number")));
    const auto area = valuesOf<double>(mxGetField(gs, 0, "area"));
    const auto value = valuesOf<double>(mxGetField(gs, 0, "value"));
    const auto root = valuesOf<double>(mxGetField(gs, 0, "root"));
    ASSERT_EQ(area.size(), K);
    for (std::size_t j = 0; j < K; ++j) {
      const auto members = valuesOf<std::int32_t>(mxGetCell(mxGetField(gs, 0, "PictureElement"), j));
      ASSERT_EQ(members.size(), static_cast<std::size_t>(area[j]));
      // root counts from 0 and the members from 1, so root 0 goes with member 1.
      EXPECT_EQ(members[0], root[j] + 1) << "the root is the first member";
      EXPECT_NE(value[j], 0.0);
      // One pixel may belong to several granules of a step, and their values add up. A pixel
      // raised from 0 to 1 and then to 2 contributes -1 twice, which is the -2 that 0 - 2 gives in
      // 'b'.
      for (const std::int32_t m : members) sum[static_cast<std::size_t>(m - 1)] += static_cast<int>(value[j]);
    }
    for (std::size_t e = 0; e < s.MN; ++e) ASSERT_EQ(sum[e], s.b[e]) << "case " << s.t << " step " << s.k;
  });
}

TEST_F(AreawinnowTest, FlatteningSetsEachGranuleToItsPeakOrOutline) {
  // 'f' and 'e' are 'b' with each one-signed component set to its peak or
  // reduced to its outline.
  forEachGeneratedStep(*this, [](const GeneratedStep& s) {
    const Generated& g = *s.g;
    const auto f = valuesOf<std::int16_t>(s.out('f'));
    const auto ed = valuesOf<std::int16_t>(s.out('e'));
    const std::vector<std::int16_t>& b = s.b;
    std::vector<bool> inComp(s.MN, false);
    for (const auto& comp : components(b, g.M, g.N, g.conn)) {
      int peak = b[comp[0]];
      // The peak is the value farthest from 0, hence the minimum for a negative component: -3 and
      // -8 give -8.
      for (const std::size_t e : comp) peak = b[comp[0]] > 0 ? std::max<int>(peak, b[e]) : std::min<int>(peak, b[e]);
      std::set<std::size_t> members(comp.begin(), comp.end());
      for (const std::size_t e : comp) {
        inComp[e] = true;
        ASSERT_EQ(f[e], peak) << "case " << s.t << " step " << s.k;
        bool outline = false;
        const long r = static_cast<long>(e % g.M), c = static_cast<long>(e / g.M);
        for (long dr = -1; dr <= 1; ++dr)
          for (long dc = -1; dc <= 1; ++dc) {
            if ((dr == 0 && dc == 0) || (g.conn == 4 && dr != 0 && dc != 0)) continue;
            const long rr = r + dr, cc = c + dc;
            if (rr < 0 || cc < 0 || rr >= static_cast<long>(g.M) || cc >= static_cast<long>(g.N)) continue;
            // A neighbour of the same sign would be in the component, so one that is missing from
            // members has difference 0 or the other sign. Positions outside the image were skipped
            // above and do not make an outline.
            if (!members.count(static_cast<std::size_t>(rr) + g.M * static_cast<std::size_t>(cc))) outline = true;
          }
        ASSERT_EQ(ed[e], outline ? peak : 0) << "case " << s.t << " step " << s.k;
      }
    }
    for (std::size_t e = 0; e < s.MN; ++e) {
      if (!inComp[e]) {
        ASSERT_TRUE(f[e] == 0 && ed[e] == 0) << "case " << s.t << " step " << s.k;
      }
    }
  });
}

TEST_F(AreawinnowTest, DumpReadsBackAsTheRegionsOfTheSievedImage) {
  forEachGeneratedStep(*this, [](const GeneratedStep& s) {
    const std::size_t MN = s.MN;
    const mxArray* v = s.out('v');
    const auto vroot = valuesOf<double>(mxGetField(v, 0, "root_PicElementPtr"));
    const auto vnext = valuesOf<double>(mxGetField(v, 0, "next_PicElementPtr"));
    const auto vbnd = valuesOf<double>(mxGetField(v, 0, "OffsetToNextBoundaryPicElementPtr"));
    const auto vval = valuesOf<double>(mxGetField(v, 0, "value"));
    std::vector<int> owner(MN, -1);
    std::size_t covered = 0;
    for (std::size_t rt = 0; rt < MN; ++rt) {
      if (vroot[rt] >= 0) {
        ASSERT_LT(vroot[rt] - 1, MN);
        // Following a member once must end at a root, so chains of members naming other members
        // are not accepted.
        ASSERT_LT(vroot[vroot[rt] - 1], 0) << "a member names its root";
        continue;
      }
      std::size_t count = 0;
      // Element numbers count from 1 and a value of 0 or less ends the list; the root itself is
      // its first element.
      for (double e = static_cast<double>(rt) + 1; e > 0; e = vnext[static_cast<std::size_t>(e) - 1]) {
        const std::size_t i = static_cast<std::size_t>(e) - 1;
        // Also ends the walk if the list ever runs in a circle, since the first element met again
        // already has an owner.
        ASSERT_EQ(owner[i], -1) << "an element in two member lists";
        owner[i] = static_cast<int>(rt);
        // The value is read at the root alone, and each member's pixel in the sieved image must
        // equal it.
        ASSERT_EQ(s.l[i], vval[rt]);
        ASSERT_TRUE(i == rt || vroot[i] == rt + 1.0);
        ++count;
      }
      ASSERT_EQ(static_cast<double>(count), -vroot[rt]);
      covered += count;
    }
    // With no element in two lists, a total of MN means that the regions cover the image
    // completely.
    ASSERT_EQ(covered, MN);
    for (std::size_t rt = 0; rt < MN; ++rt) {
      if (vroot[rt] >= 0) continue;
      // Despite the field's name the entries are used as element numbers from 1, not as offsets.
      // The root's entry gives the first element of the chain and each element's entry the next,
      // until one is 0 or less.
      for (double e = vbnd[rt]; e > 0; e = vbnd[static_cast<std::size_t>(e) - 1]) {
        ASSERT_EQ(owner[static_cast<std::size_t>(e) - 1], static_cast<int>(rt)) << "boundary element of another region";
      }
    }
  });
}

}  // namespace
