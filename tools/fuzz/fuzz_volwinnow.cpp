// SPDX-License-Identifier: BSD-3-Clause
#include "fuzz_input.h"

using namespace winnow::testhost;

// Calls volwinnow (and, for every fourth input, volwinnow32 with a double
// volume) with generated volumes, depths, meshes, filter codes, slots, types
// and connectivities; now and then an argument of another class or a sparse
// one in its place.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both modules are loaded on the first input, whichever one it calls, and stay loaded for later
  // inputs.
  static Module vw("volwinnow", WINNOW_MODULE_DIR);
  static Module vw32("volwinnow32", WINNOW_MODULE_DIR);
  fuzz::Bytes in(data, size);
  const bool host32 = in.byte() % 4 == 0;
  const std::size_t m = in.below(9), n = in.below(9), d = 1 + in.below(5), levels = 1 + in.below(256);
  std::vector<std::uint8_t> vx(m * n * d);
  std::vector<double> dvx(vx.size());
  for (std::size_t k = 0; k < vx.size(); ++k) {
    vx[k] = static_cast<std::uint8_t>(in.byte() % levels);
    // Shifting by -256, 0 or 256 keeps the value the same modulo 256: a level of 200 becomes -56,
    // 200 or 456.
    dvx[k] = in.byte() == 255 ? in.number() : vx[k] + 256.0 * (static_cast<int>(in.below(3)) - 1);
  }
  // The d planes lie side by side, so the matrix is m x (n * d) and only the depth argument tells
  // where one ends.
  Array vol = host32 ? makeDouble(m, n * d, dvx) : makeTyped<std::uint8_t>(mxUINT8_CLASS, m, n * d, vx);
  // Each call spends one byte and replaces the argument for 4 of its 32 remainders. An exhausted
  // input reads as 0, so from then on each argument passed here becomes the sparse one.
  auto odd = [&](Array normal) -> Array {
    switch (in.byte() % 32) {
      case 0: return makeSparse(1, 1);
      case 1: return makeString("ab");
      case 2: return makeEmpty();
      case 3: return makeTyped<std::int32_t>(mxINT32_CLASS, 1, 2, {2, 3});
      default: return normal;
    }
  };
  const std::size_t depthForm = in.below(4);
  Array depth = depthForm == 0 ? makeScalar(in.number())
                : depthForm == 1
                    ? makeScalar(static_cast<double>(d))
                    : makeDouble(1, 2, {static_cast<double>(d), in.byte() == 0 ? in.number() : 1.0 + in.below(6)});
  depth = odd(std::move(depth));
  const std::size_t L = in.below(5);
  std::vector<double> meshes(L), filters(L), slots(L);
  const double codes[] = {'m', 'o', 'c', 'M', 'N', 'x'};
  for (std::size_t i = 0; i < L; ++i) {
    // The range goes well beyond the number of elements: a 2 x 2 x 1 volume has 4, and its meshes
    // run from 0 to 25.
    meshes[i] = in.byte() == 0 ? in.number() : static_cast<double>(in.below(m * n * d * 6 + 2));
    // Filters travel as character codes in a double row, not as a string.
    filters[i] = in.byte() == 0 ? in.number() : codes[in.below(6)];
    slots[i] = in.byte() == 0 ? in.number() : static_cast<double>(in.below(4));
  }
  Array me = odd(makeDouble(1, L, meshes)), fi = odd(makeDouble(1, L, filters)), sl = odd(makeDouble(1, L, slots));
  const char* types = "lbfx";
  // The last letter, x, can be drawn only after a zero byte.
  Array ty = odd(makeString(std::string(1, types[in.below(in.byte() == 0 ? 4 : 3)])));
  Array co = odd(makeScalar(in.byte() == 0 ? in.number() : 6));
  std::vector<const mxArray*> args{vol.get(), depth.get(), me.get(), fi.get(), sl.get(), ty.get(), co.get()};
  // Keeps the first 2 to 7 arguments; the arrays dropped from the list are still owned by the
  // locals above.
  args.resize(2 + in.below(6));
  const int nlhs = static_cast<int>(in.below(4));
  checkedCall(host32 ? vw32 : vw, nlhs, args);
  return 0;
}
