// SPDX-License-Identifier: BSD-3-Clause
// The exception by which our host's mexErrMsgTxt ends a call. Like the real
// hosts' own, it derives from std::exception; gateways let it pass.
#ifndef WINNOW_HOST_ERROR_H
#define WINNOW_HOST_ERROR_H

#include <exception>

namespace winnow::host {

#if defined(_WIN32)
struct HostError : std::exception {
#else
struct __attribute__((visibility("default"))) HostError : std::exception {
#endif
  const char* what() const noexcept override;
};

}  // namespace winnow::host

#endif
