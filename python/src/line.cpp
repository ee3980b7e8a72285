// SPDX-License-Identifier: BSD-3-Clause
// The line sieve (linewinnow) for Python: the stages as the options matrix
// has them (checked by the core's own reader, with its messages), one
// output a letter of kinds, the image as doubles of whole numbers.
#include <pybind11/stl.h>

#include "common.h"
#include "winnow/linewinnow/line_sieve.h"

namespace winnow::py {
namespace {

using namespace winnow::linewinnow;

// image: (M, N) float64; options: n x 4 rows [mesh, polarity, bias,
// output] (C order); kinds: one letter an output; orientation (a, b).
pyb::list lineSieve(const pyb::array& image, const pyb::array& options, const std::string& kinds, double a, double b,
                    int threads) {
  if (image.ndim() != 2 || !pyb::dtype::of<double>().is(image.dtype()))
    throw pyb::type_error("line sieve: a 2-D float64 image is required");
  if (options.ndim() != 2 || options.shape(1) != 4 || !pyb::dtype::of<double>().is(options.dtype()))
    throw pyb::type_error("line sieve: an n x 4 float64 options array is required");
  const Strided2 src = strided2(image);
  const Strided2 opt = strided2(options);
  const std::size_t M = src.rows, N = src.cols, K = kinds.size();
  std::vector<std::vector<double>> buffers(K);
  call([&] {
    std::vector<double> columnMajor(opt.rows * 4);
    gatherColumnMajor(opt, columnMajor.data());
    const Orientation o = readOrientation(a, b);
    const std::vector<Stage> stages = opt.rows ? readStages(columnMajor.data(), opt.rows, K) : std::vector<Stage>{};
    std::vector<double> pixels(M * N);
    gatherColumnMajor(src, pixels.data());
    const std::vector<std::int32_t> values = readImage(pixels.data(), M * N);
    std::vector<double>().swap(pixels);
    std::vector<OutputRecord> records(K);
    for (std::size_t k = 0; k < K; ++k) {
      const char kind = kinds[k];
      if (!isOutputKind(kind)) fail("badOutputType", "Invalid output type specifier");
      OutputRecord& r = records[k];
      r.kind = kind;
      r.capacity = kind == 'g' ? 3 * (M * N + 1) : M * N;
      buffers[k].assign(r.capacity, 0.0);
      r.data = buffers[k].data();
      if (kind == 'g') {
        r.data[0] = static_cast<double>(M);
        r.data[1] = static_cast<double>(N);
        r.data[2] = largestMesh(stages);
        r.fill = 3;
      }
    }
    if (K > 0) sieveLines(values.data(), M, N, stages, o, records, threadLimit(threads));
    for (std::size_t k = 0; k < K; ++k) {
      if (records[k].kind == 'g') buffers[k].resize(records[k].fill);
      if (records[k].kind == 's') stepTransform(records[k].data, M, N);
    }
  });
  pyb::list out;
  for (std::size_t k = 0; k < K; ++k) {
    if (kinds[k] == 'g') {
      const auto columns = static_cast<pyb::ssize_t>(buffers[k].size() / 3);
      out.append(adopt(std::move(buffers[k]), {3, columns}, {1, 3}));
    } else {
      out.append(adoptImage(std::move(buffers[k]), M, N));
    }
  }
  return out;
}

}  // namespace

void bindLine(pyb::module_& m) {
  m.def("line_sieve", &lineSieve, pyb::arg("image"), pyb::arg("options"), pyb::arg("kinds"), pyb::arg("a"),
        pyb::arg("b"), pyb::arg("threads"));
}

}  // namespace winnow::py
