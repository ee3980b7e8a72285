// SPDX-License-Identifier: BSD-3-Clause
// unravel with streams long enough for the table decoder (up to 4096 words,
// counts up to 70000), link tables up to 600 entries (whole, fractional,
// out of range, special), and any array in any argument.
#include "fuzz_input.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module& mod = fuzz::module("unravel");
  fuzz::Bytes in(data, size);
  const bool longStream = in.byte() & 1;
  const std::size_t nwords = longStream ? in.below(4097) : in.below(64);
  const std::size_t ntable = longStream ? in.below(601) : in.below(40);
  std::vector<double> table(ntable);
  for (double& t : table) {
    const std::uint8_t k = in.byte() % 8;
    // Whole links run from 0 to ntable + 2, so a table of 9 gets 0 to 11, both inside and past its
    // ends. The value 5 of k adds a half, and 6 and 7 negate whatever number() gives, NaN and
    // infinities included.
    t = k < 5 ? static_cast<double>(in.below(ntable + 3)) : k == 5 ? in.below(ntable + 3) + 0.5 : -in.number();
  }
  // One time in eight a nonempty stream gets two columns, which doubles its words; no words gives
  // 0 x 0.
  Array W = makeTyped<std::uint16_t>(mxUINT16_CLASS, nwords, nwords ? 1 + (in.byte() % 8 == 0) : 0,
                                     std::vector<std::uint16_t>{});
  fuzz::Filler fill(in);
  auto* w = static_cast<std::uint8_t*>(mxGetData(W.get()));
  // The loop counts bytes, two per uint16 element. At most 64 come straight from the input and the
  // generator supplies the rest.
  for (std::size_t i = 0, n = mxGetNumberOfElements(W.get()) * 2; i < n; ++i) w[i] = fill.byte();
  const bool column = in.byte() & 1;
  Array T = makeDouble(column ? ntable : 1, column ? 1 : ntable, table);
  const std::uint8_t countKind = in.byte() % 8;
  // The shift of 0 to 63 bits spreads the 64-bit counts over many magnitudes.
  const double count = countKind == 0   ? in.number()
                       : countKind == 1 ? static_cast<double>(in.u64() >> (in.byte() % 64))
                                        : static_cast<double>(in.u16() % (longStream ? 70000 : 2000));
  Array X = makeScalar(count);
  Array spareW, spareT, spareX;
  const mxArray* args[] = {fuzz::sometimesAny(in, W.get(), spareW), fuzz::sometimesAny(in, T.get(), spareT),
                           fuzz::sometimesAny(in, X.get(), spareX)};
  std::vector<const mxArray*> inputs(args, args + 3);
  // A new length of 0 to 3 cuts arguments off, while 4 repeats the count at the end.
  if (in.byte() % 32 == 0) inputs.resize(in.below(5), X.get());
  checkedCall(mod, static_cast<int>(in.below(3)), inputs);
  return 0;
}
