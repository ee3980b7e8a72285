#include "fuzz_input.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module mod("areawinnow", WINNOW_MODULE_DIR);
  fuzz::Bytes in(data, size);
  const std::size_t m = in.below(13), n = in.below(13), levels = 1 + in.below(256);
  const bool asDouble = in.byte() & 1;
  std::vector<std::uint8_t> px(m * n);
  std::vector<double> dpx(m * n);
  for (std::size_t k = 0; k < px.size(); ++k) {
    px[k] = static_cast<std::uint8_t>(in.byte() % levels);
    dpx[k] = in.byte() == 255 ? in.number() : px[k];
  }
  Array image = asDouble ? makeDouble(m, n, dpx) : makeTyped<std::uint8_t>(mxUINT8_CLASS, m, n, px);
  const std::size_t L = in.below(5);
  std::vector<double> meshes(L), slots(L);
  std::string filters;
  const char* filterCodes = "mocMNx";
  for (std::size_t i = 0; i < L; ++i) {
    meshes[i] = in.byte() == 0 ? in.number() : in.below(m * n + 2);
    filters += filterCodes[in.below(in.byte() == 0 ? 6 : 5)];
    slots[i] = static_cast<double>(in.below(4));
  }
  const int nlhs = static_cast<int>(in.below(4));
  Array me = makeDouble(1, L, meshes), fi = makeString(filters), sl = makeDouble(1, L, slots);
  const char* types = "lbfegvx";
  Array ty = makeString(std::string(1, types[in.below(in.byte() == 0 ? 7 : 6)]));
  Array co = makeScalar(in.byte() & 1 ? 8 : 4);
  Array pr = makeScalar((in.byte() % 10) / 10.0);
  std::vector<const mxArray*> args{image.get(), me.get(), fi.get(), sl.get(), ty.get(), co.get(), pr.get()};
  args.resize(2 + in.below(6));
  checkedCall(mod, nlhs, args);
  return 0;
}
