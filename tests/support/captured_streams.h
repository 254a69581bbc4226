/*
 * Collects what is written to two FILE handles in memory, so that printed text can be compared as
 * strings; each read flushes first, because buffer and size are only current after a flush.
 */
#pragma once
// Two in-memory streams standing in for standard output and error.
#include <stdio.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

namespace kx::test {

class CapturedStreams {
 public:
  CapturedStreams() {
    out_ = open_memstream(&outBuf_, &outSize_);
    err_ = open_memstream(&errBuf_, &errSize_);
  }
  // Closing comes first, since fclose may still flush into the buffers, which are ours to free.
  ~CapturedStreams() {
    std::fclose(out_);
    std::fclose(err_);
    std::free(outBuf_);
    std::free(errBuf_);
  }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;

  std::FILE* out() { return out_; }
  std::FILE* err() { return err_; }
  std::string Out() {
    std::fflush(out_);
    return std::string(outBuf_, outSize_);
  }
  std::string Err() {
    std::fflush(err_);
    return std::string(errBuf_, errSize_);
  }

 private:
  std::FILE* out_;
  std::FILE* err_;
  char* outBuf_ = nullptr;
  char* errBuf_ = nullptr;
  std::size_t outSize_ = 0;
  std::size_t errSize_ = 0;
};

}  // namespace kx::test
