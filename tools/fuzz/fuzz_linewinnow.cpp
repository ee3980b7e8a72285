// SPDX-License-Identifier: BSD-3-Clause
// linewinnow with images up to 23 x 5 of mostly small whole values (so that
// runs and extrema form, with NaN, infinities and huge values now and then),
// up to four stages of mostly valid options, kinds strings of valid and
// invalid letters, orientations of small, negative and special values,
// options of the wrong shape, and the switch now and then.
#include "fuzz_input.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module mod("linewinnow", WINNOW_MODULE_DIR);
  fuzz::Bytes in(data, size);
  const std::size_t M = in.below(24), N = in.below(6), rows = in.below(5);
  const int nlhs = static_cast<int>(in.below(4));
  std::vector<double> x(M * N), opts(rows * 4);
  // Mostly small whole pixel values, so that runs and extrema form.
  for (double& d : x) d = in.byte() % 8 ? static_cast<double>(in.byte() % 6) : in.number();
  for (std::size_t k = 0; k < opts.size(); ++k) {
    const std::uint8_t tag = in.byte();
    if (tag % 8 == 0) {
      opts[k] = in.number();
    } else if (k < rows) {  // mesh
      opts[k] = 1 + in.byte() % 30;
    } else if (k >= 3 * rows) {  // output slot
      opts[k] = in.byte() % (nlhs + 1);
    } else {
      opts[k] = static_cast<double>(in.byte() % 3) - 1;
    }
  }
  static const char letters[] = "lbegsx";
  std::string kinds;
  const std::size_t K = in.byte() % 8 ? static_cast<std::size_t>(nlhs == 0 ? 1 : nlhs) : in.below(4);
  for (std::size_t k = 0; k < K; ++k) kinds += letters[in.byte() % 6];
  double ab[2];
  for (double& d : ab) d = in.byte() % 4 ? static_cast<double>(in.byte() % 7) - 1 : in.number();
  Array X = makeDouble(M, N, x);
  Array O = in.byte() % 16 ? makeDouble(rows, 4, opts) : makeDouble(rows, 3);
  Array S = makeString(kinds);
  Array A = in.byte() % 16 ? makeDouble(1, 2, {ab[0], ab[1]}) : makeDouble(1, 3);
  Array W = makeString(in.byte() % 2 ? "int" : "double");
  std::vector<const mxArray*> inputs = {X.get(), O.get(), S.get(), A.get()};
  if (in.byte() % 3 == 0) inputs.push_back(W.get());
  checkedCall(mod, nlhs, inputs);
  return 0;
}
