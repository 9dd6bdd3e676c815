// The string builder against a plain string model: bytes, texts and stack
// values mixed across many 1024-byte blocks, with the pieces it keeps on
// the stack checked after every step.
#include <cstring>
#include <random>
#include <string>

#include "runtime/vm/tests/api_test_util.h"

namespace {

using apitest::ApiTest;

// The builder's pieces are strings right above `base`, and merging keeps
// their number at about ten.
void CheckPieces(vlVmState *s, const vlVmBuffer &b, int32_t base) {
    ASSERT_EQ(VmGetTop(s), base + b.level);
    EXPECT_LE(b.level, 11);
    for (int32_t i = base + 1; i <= base + b.level; i++) EXPECT_EQ(VmType(s, i), VM_TSTRING);
}

TEST_F(ApiTest, FiveThousandSingleBytesMakeOneString) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  vlVmBuffer b;
                  VmBufferInit(s, &b);
                  EXPECT_EQ(b.level, 0);
                  EXPECT_EQ(b.position, b.block);
                  EXPECT_EQ(b.state, s);
                  std::string model;
                  for (int32_t i = 0; i < 5000; i++) {
                      char c = static_cast<char>('a' + i % 26);
                      VmBufferAddBytes(&b, &c, 1);
                      model += c;
                      if (i % 97 == 0) CheckPieces(s, b, 0);
                  }
                  VmBufferPushResult(&b);
                  EXPECT_EQ(b.level, 1);
                  ASSERT_EQ(VmGetTop(s), 1);
                  ASSERT_EQ(VmStringLength(s, 1), 5000u);
                  EXPECT_EQ(std::string(VmToString(s, 1), 5000), model);
              }),
              0);
}

TEST_F(ApiTest, BuilderMixesBytesTextsAndValues) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  std::mt19937 random(20261221);
                  vlVmBuffer b;
                  VmPushString(s, "below");  // a value under the pieces stays there
                  VmBufferInit(s, &b);
                  std::string model;
                  for (int32_t step = 0; step < 400; step++) {
                      int kind = static_cast<int>(random() % 5);
                      size_t length = random() % 3000;
                      std::string piece(length, '\0');
                      for (char &c : piece) c = static_cast<char>('A' + random() % 60);
                      if (length > 3) piece[length / 2] = '\0';  // NULs travel too
                      switch (kind) {
                          case 0: VmBufferAddBytes(&b, piece.data(), piece.size()); model += piece; break;
                          case 1: {
                              std::string text = piece.substr(0, std::strlen(piece.c_str()));
                              VmBufferAddString(&b, text.c_str());
                              model += text;
                              break;
                          }
                          case 2: VmPushBytes(s, piece.data(), piece.size()); VmBufferAddValue(&b); model += piece; break;
                          case 3: VmPushNumber(s, step + 0.25); VmBufferAddValue(&b); model += std::to_string(step) + ".25"; break;
                          default: {
                              // Writing into the block directly, as plug-ins do.
                              char *at = VmBufferPrepare(&b);
                              EXPECT_EQ(at, b.block);
                              size_t n = length % (VM_BUFFER_BLOCK_SIZE + 1);
                              std::memcpy(at, piece.data(), n);
                              b.position = at + n;
                              model.append(piece.data(), n);
                              break;
                          }
                      }
                      CheckPieces(s, b, 1);
                  }
                  VmPushNil(s);  // nil adds nothing
                  VmBufferAddValue(&b);
                  VmBufferPushResult(&b);
                  ASSERT_EQ(VmGetTop(s), 2);
                  EXPECT_STREQ(VmToString(s, 1), "below");
                  size_t length = VmStringLength(s, 2);
                  ASSERT_EQ(length, model.size());
                  EXPECT_TRUE(std::memcmp(VmToString(s, 2), model.data(), length) == 0);
              }),
              0);
}

TEST_F(ApiTest, BuilderEdgeCases) {
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  vlVmBuffer b;
                  VmBufferInit(s, &b);
                  VmBufferPushResult(&b);  // nothing added: the empty string
                  EXPECT_EQ(VmGetTop(s), 1);
                  EXPECT_STREQ(VmToString(s, 1), "");
                  VmSetTop(s, 0);
                  // Exactly one full block stays in the block until more comes.
                  VmBufferInit(s, &b);
                  std::string full(VM_BUFFER_BLOCK_SIZE, 'q');
                  VmBufferAddBytes(&b, full.data(), full.size());
                  EXPECT_EQ(VmGetTop(s), 0);
                  VmBufferAddString(&b, "!");
                  EXPECT_EQ(VmGetTop(s), 1);
                  // A value larger than the free part becomes a piece of its own.
                  std::string big(3000, 'z');
                  VmPushBytes(s, big.data(), big.size());
                  VmBufferAddValue(&b);
                  VmBufferPushResult(&b);
                  EXPECT_EQ(VmGetTop(s), 1);
                  EXPECT_EQ(std::string(VmToString(s, 1), VmStringLength(s, 1)), full + "!" + big);
              }),
              0);
    // Values that are neither strings nor numbers cannot be added.
    EXPECT_EQ(RunCommand([](vlVmState *s) {
                  vlVmBuffer b;
                  VmBufferInit(s, &b);
                  VmNewTable(s);
                  VmBufferAddValue(&b);
              }),
              ERR_CONCAT);
}

}  // namespace
