// The read-only stream that hands the web view the bytes carried in the executable, used the
// way a reader of a response body uses a stream: through the system's own interfaces, and
// against what SHCreateMemStream answers for the same calls.

#include "shell/win32/static_stream.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>
#include <thread>

namespace lumerik::shell::win32 {
namespace {

std::string read_all(IStream* stream, ULONG chunk) {
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    ULONG read = 0;
    const HRESULT result = stream->Read(buffer.data(), chunk, &read);
    EXPECT_TRUE(result == S_OK || result == S_FALSE) << std::hex << result;
    out.append(buffer.data(), read);
    if (result == S_FALSE || read == 0) return out;
  }
}

ULONGLONG seek(IStream* stream, LONGLONG move, DWORD origin, HRESULT expected = S_OK) {
  LARGE_INTEGER offset;
  offset.QuadPart = move;
  ULARGE_INTEGER position{};
  EXPECT_EQ(stream->Seek(offset, origin, &position), expected) << move << " from " << origin;
  return position.QuadPart;
}

TEST(StaticStream, ReadsSeeksAndClonesLikeAMemoryStreamWithoutOwningTheBytes) {
  static const std::string bytes =
      std::string("<!doctype html>\0\xff tail", 21) + std::string(70000, 'x');
  ComPtr<IStream> ours = static_stream(bytes);
  ComPtr<IStream> system = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  for (IStream* stream : {ours.get(), system.get()}) {
    EXPECT_EQ(read_all(stream, 4096), bytes);
    EXPECT_EQ(read_all(stream, 10), "");  // at the end: nothing, S_FALSE

    EXPECT_EQ(seek(stream, 16, STREAM_SEEK_SET), 16u);
    EXPECT_EQ(seek(stream, 1, STREAM_SEEK_CUR), 17u);
    EXPECT_EQ(read_all(stream, 4).substr(0, 4), " tai");
    EXPECT_EQ(seek(stream, -5, STREAM_SEEK_END), bytes.size() - 5);
    EXPECT_EQ(read_all(stream, 100), "xxxxx");

    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, bytes.size());

    // A clone starts where the original stands and moves on its own (Wine's memory stream
    // has no Clone, so only ours is asked).
    seek(stream, 2, STREAM_SEEK_SET);
    if (stream == ours.get()) {
      ComPtr<IStream> clone;
      ASSERT_EQ(stream->Clone(clone.put()), S_OK);
      EXPECT_EQ(read_all(clone.get(), 7).substr(0, 7), "doctype");
      EXPECT_EQ(seek(stream, 0, STREAM_SEEK_CUR), 2u);
    }

    // CopyTo hands the rest to another stream.
    ComPtr<IStream> target = ComPtr<IStream>::adopt(SHCreateMemStream(nullptr, 0));
    ULARGE_INTEGER all, read{}, written{};
    all.QuadPart = ~0ull;
    ASSERT_EQ(stream->CopyTo(target.get(), all, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, bytes.size() - 2);
    EXPECT_EQ(written.QuadPart, bytes.size() - 2);
    seek(target.get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(read_all(target.get(), 65536), bytes.substr(2));

    ComPtr<ISequentialStream> sequential;
    EXPECT_EQ(stream->QueryInterface(__uuidof(ISequentialStream),
                                     reinterpret_cast<void**>(sequential.put())),
              S_OK);
  }

  // Ours refuses what would change the bytes or go before the start.
  seek(ours.get(), 3, STREAM_SEEK_SET);
  seek(ours.get(), -4, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(seek(ours.get(), 0, STREAM_SEEK_CUR), 3u);
  ULONG written = 1;
  EXPECT_EQ(ours->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(bytes[3], 'o');
}

// A reader of a response body reads on while Read answers S_OK: every read that delivers bytes
// answers S_OK, a short last one included, and only the read that finds nothing left answers
// S_FALSE.
TEST(StaticStream, AnswersSOkWheneverItDeliversBytes) {
  static const std::string bytes = "abcdef";
  ComPtr<IStream> stream = static_stream(bytes);
  ASSERT_TRUE(stream);
  struct Step {
    ULONG asked;
    HRESULT result;
    ULONG delivered;
  };
  for (const Step& step : {Step{4, S_OK, 4}, Step{4, S_OK, 2}, Step{0, S_OK, 0},
                           Step{4, S_FALSE, 0}, Step{4, S_FALSE, 0}}) {
    char buffer[4]{};
    ULONG read = 99;
    EXPECT_EQ(stream->Read(buffer, step.asked, &read), step.result) << step.asked;
    EXPECT_EQ(read, step.delivered) << step.asked;
  }
}

// The runtime reads the body on a thread of its own: the stream is agile, and another apartment
// gets the very same object, not a proxy that would call back into this thread.
TEST(StaticStream, IsAgileAndCrossesApartmentsAsItself) {
  static const std::string bytes = "agile body";
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    ComPtr<IStream> stream = static_stream(bytes);
    ASSERT_TRUE(stream);
    ComPtr<IAgileObject> agile = stream.query<IAgileObject>();
    EXPECT_TRUE(agile);
    ComPtr<IMarshal> marshal = stream.query<IMarshal>();
    ASSERT_TRUE(marshal);
    // Both come back to the same identity.
    ComPtr<IUnknown> identity = stream.query<IUnknown>();
    EXPECT_EQ(agile.query<IUnknown>().get(), identity.get());
    EXPECT_EQ(marshal.query<IUnknown>().get(), identity.get());

    ComPtr<IStream> carrier;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(__uuidof(IStream), stream.get(), carrier.put()),
              S_OK);
    IStream* received = nullptr;
    std::string read_there;
    std::thread([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(CoGetInterfaceAndReleaseStream(carrier.detach(), __uuidof(IStream),
                                                   reinterpret_cast<void**>(&received)))) {
        char buffer[32]{};
        ULONG read = 0;
        received->Read(buffer, sizeof buffer, &read);
        read_there.assign(buffer, read);
        received->Release();
      }
      CoUninitialize();
    }).join();
    EXPECT_EQ(received, stream.get()) << "another apartment got a proxy";
    EXPECT_EQ(read_there, bytes);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace lumerik::shell::win32
