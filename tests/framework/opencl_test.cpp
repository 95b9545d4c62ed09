// OpenCL support on the machine's CPU device (pocl).
#include <CL/cl.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

const char kSource[] =
    "__kernel void scale_add(__global const int* in, __global int* out, int k) {\n"
    "  size_t i = get_global_id(0);\n"
    "  out[i] = in[i] * k + (int)i;\n"
    "}\n";

// Runs the kernel once over 256 integers on the library's own context and queue, then returns what
// the device wrote. The inputs run from -100 to 665, so negative values are multiplied too. The
// output vector starts at -1.
std::vector<int> RunScaleAdd(void* kernel_handle) {
  auto context = static_cast<cl_context>(kqOpenCLGetContext());
  auto queue = static_cast<cl_command_queue>(kqOpenCLGetCommandQueue());
  auto kernel = static_cast<cl_kernel>(kernel_handle);
  std::vector<int> in(256), out(256, -1);
  for (int i = 0; i < 256; ++i) in[i] = i * 3 - 100;
  cl_int err = 0;
  // CL_MEM_COPY_HOST_PTR copies the input when the buffer is created, so the kernel never reads
  // the vector itself.
  cl_mem a = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, in.size() * sizeof(int), in.data(), &err);
  cl_mem b = clCreateBuffer(context, CL_MEM_WRITE_ONLY, out.size() * sizeof(int), nullptr, &err);
  int k = 7;
  // The arguments are passed by address and size: for a buffer that is the address of its cl_mem
  // handle, not of its data.
  clSetKernelArg(kernel, 0, sizeof a, &a);
  clSetKernelArg(kernel, 1, sizeof b, &b);
  clSetKernelArg(kernel, 2, sizeof k, &k);
  size_t global = in.size();
  EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
  // CL_TRUE makes the read block, so the vector is filled before the buffers are released and the
  // result is returned.
  EXPECT_EQ(clEnqueueReadBuffer(queue, b, CL_TRUE, 0, out.size() * sizeof(int), out.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  clReleaseMemObject(a);
  clReleaseMemObject(b);
  return out;
}

TEST(OpenCL, KernelsFromSourceAndFileComputeOnTheDevice) {
  if (!kqOpenCLInit()) GTEST_SKIP() << "no OpenCL device here";
  ASSERT_NE(kqOpenCLGetContext(), nullptr);
  ASSERT_NE(kqOpenCLGetCommandQueue(), nullptr);
  void* kernel = kqOpenCLCreateKernel(kSource, "scale_add");
  ASSERT_NE(kernel, nullptr);
  std::vector<int> out = RunScaleAdd(kernel);
  // For i = 10 the input is -70, so the kernel must give -70 * 7 + 10 = -480. Adding the index
  // shows that each work item wrote its own slot.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], (i * 3 - 100) * 7 + i);
  kqOpenCLReleaseKernel(kernel);

  mvtest::ScratchDir dir;
  mvtest::WriteFile(dir.file("k.cl"), kSource, std::strlen(kSource));
  kernel = kqOpenCLCreateKernelFromFile(dir.file("k.cl").c_str(), "scale_add");
  ASSERT_NE(kernel, nullptr);
  // The first run was checked against the formula, so it now serves as the reference for the
  // kernel loaded from a file.
  EXPECT_EQ(RunScaleAdd(kernel), out);
  kqOpenCLReleaseKernel(kernel);

  EXPECT_EQ(kqOpenCLCreateKernel("__kernel void broken( {", "broken"), nullptr);
  EXPECT_EQ(kqOpenCLCreateKernelFromFile(dir.file("missing.cl").c_str(), "x"), nullptr);
  kqOpenCLQuit();
}

TEST(OpenCL, OneUsersQuitKeepsTheContextForTheOthers) {
  if (!kqOpenCLInit()) GTEST_SKIP() << "no OpenCL device here";
  // This second successful init counts as a second user, so two quits are needed before the
  // context goes away.
  ASSERT_TRUE(kqOpenCLInit());
  void* context = kqOpenCLGetContext();
  kqOpenCLQuit();
  EXPECT_EQ(kqOpenCLGetContext(), context) << "the second user still has it";
  // The context must still work after the first quit, not just keep its old pointer, so a kernel
  // is built with it.
  void* kernel = kqOpenCLCreateKernel(kSource, "scale_add");
  EXPECT_NE(kernel, nullptr);
  kqOpenCLReleaseKernel(kernel);
  kqOpenCLQuit();
  EXPECT_EQ(kqOpenCLGetContext(), nullptr);
  kqOpenCLQuit();  // an extra quit does nothing
}

}  // namespace
