// SPDX-License-Identifier: BSD-3-Clause
/* Winnow's own declarations of the extension-host interface: the array
 * handle, size and class types and the host operations the modules use.
 * Modules include "mex.h" and build unchanged against this layer (for the
 * C++ tests, sanitizers and fuzzing) or against Octave's MEX interface. */
#ifndef WINNOW_HOST_MEX_H
#define WINNOW_HOST_MEX_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;
typedef ptrdiff_t mwSignedIndex;
/* Characters are 16-bit code units, as in the original host. */
typedef char16_t mxChar;
typedef bool mxLogical;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* Sizes and shape. */
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
void mxSetM(mxArray* a, mwSize m);
void mxSetN(mxArray* a, mwSize n);
mwSize mxGetNumberOfDimensions(const mxArray* a);
const mwSize* mxGetDimensions(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
size_t mxGetElementSize(const mxArray* a);

/* Data. */
double* mxGetPr(const mxArray* a);
double* mxGetPi(const mxArray* a);
void* mxGetData(const mxArray* a);
void* mxGetImagData(const mxArray* a);
void mxSetData(mxArray* a, void* data);
void mxSetPr(mxArray* a, double* data);
mxChar* mxGetChars(const mxArray* a);
double mxGetScalar(const mxArray* a);
int mxGetString(const mxArray* a, char* buf, mwSize buflen);
char* mxArrayToString(const mxArray* a);
mwIndex* mxGetIr(const mxArray* a);
mwIndex* mxGetJc(const mxArray* a);

/* Class and kind. */
mxClassID mxGetClassID(const mxArray* a);
const char* mxGetClassName(const mxArray* a);
bool mxIsClass(const mxArray* a, const char* name);
bool mxIsDouble(const mxArray* a);
bool mxIsSingle(const mxArray* a);
bool mxIsInt8(const mxArray* a);
bool mxIsUint8(const mxArray* a);
bool mxIsInt16(const mxArray* a);
bool mxIsUint16(const mxArray* a);
bool mxIsInt32(const mxArray* a);
bool mxIsUint32(const mxArray* a);
bool mxIsInt64(const mxArray* a);
bool mxIsUint64(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsEmpty(const mxArray* a);
bool mxIsStruct(const mxArray* a);
bool mxIsCell(const mxArray* a);

/* Creation. Every new array is zero-filled. */
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c);
mxArray* mxCreateDoubleScalar(double v);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID cls, mxComplexity c);
mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n);
mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims);
mxArray* mxCreateString(const char* s);
mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity c);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames);
mxArray* mxDuplicateArray(const mxArray* a);
void mxDestroyArray(mxArray* a);

/* Cells and structs own what is placed in them. */
void mxSetCell(mxArray* cell, mwIndex i, mxArray* value);
mxArray* mxGetCell(const mxArray* cell, mwIndex i);
int mxGetNumberOfFields(const mxArray* s);
const char* mxGetFieldNameByNumber(const mxArray* s, int k);
int mxGetFieldNumber(const mxArray* s, const char* name);
void mxSetFieldByNumber(mxArray* s, mwIndex i, int k, mxArray* value);
mxArray* mxGetFieldByNumber(const mxArray* s, mwIndex i, int k);
mxArray* mxGetField(const mxArray* s, mwIndex i, const char* name);

/* Host memory: released when the call ends, also when an error ends it. */
void* mxMalloc(size_t n);
void* mxCalloc(size_t n, size_t size);
void* mxRealloc(void* p, size_t n);
void mxFree(void* p);

/* The call. */
#if defined(__cplusplus) && __cplusplus >= 201103L
[[noreturn]]
#endif
void mexErrMsgTxt(const char *message);
#if defined(__cplusplus) && __cplusplus >= 201103L
[[noreturn]]
#endif
void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...);
void mexWarnMsgTxt(const char* message);
void mexWarnMsgIdAndTxt(const char* id, const char* fmt, ...);
int mexPrintf(const char* fmt, ...);
void mexLock(void);
/* Whether the user has asked to interrupt the call (Ctrl-C); safe from any
 * thread. Named as the original host's utility library names it. */
bool utIsInterruptPending(void);
void mexUnlock(void);
bool mexIsLocked(void);

/* The entry point every module defines. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#endif
