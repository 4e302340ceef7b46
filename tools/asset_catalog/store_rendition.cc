// store_rendition IN.png OUT.png: stores a picture rendition of the asset catalogue for drawing.
// The widgets' backgrounds are as large as the widget at 3x and are decoded again for every
// picture drawn; rows stored without PNG's row filters decode about twice as fast (nothing to
// undo per row), and at zlib's best level the files stay about as small as the filtered ones
// rsvg-convert writes. The pixels are left exactly as they are.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>

namespace {

struct Files {
  FILE* in = nullptr;
  FILE* out = nullptr;
  png_structp reader = nullptr;
  png_infop readInfo = nullptr;
  png_structp writer = nullptr;
  png_infop writeInfo = nullptr;

  ~Files() {
    if (writer) png_destroy_write_struct(&writer, writeInfo ? &writeInfo : nullptr);
    if (reader) png_destroy_read_struct(&reader, readInfo ? &readInfo : nullptr, nullptr);
    if (out) std::fclose(out);
    if (in) std::fclose(in);
  }
};

void onError(png_structp png, png_const_charp message) {
  std::fprintf(stderr, "store_rendition: %s\n", message);
  png_longjmp(png, 1);
}

// Reads `inPath` whole and writes its pixels to `outPath`, rows unfiltered. Nothing here may
// need destroying: libpng's errors jump back to the setjmp calls below.
bool store(Files& f, const char* inPath, const char* outPath) {
  f.in = std::fopen(inPath, "rb");
  if (!f.in) {
    std::perror(inPath);
    return false;
  }
  f.reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, nullptr);
  if (!f.reader || !(f.readInfo = png_create_info_struct(f.reader))) return false;
  if (setjmp(png_jmpbuf(f.reader))) return false;
  png_init_io(f.reader, f.in);
  png_read_png(f.reader, f.readInfo, PNG_TRANSFORM_IDENTITY, nullptr);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(f.reader, f.readInfo, &width, &height, &depth, &colorType, nullptr, nullptr,
               nullptr);

  f.out = std::fopen(outPath, "wb");
  if (!f.out) {
    std::perror(outPath);
    return false;
  }
  f.writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, nullptr);
  if (!f.writer || !(f.writeInfo = png_create_info_struct(f.writer))) return false;
  if (setjmp(png_jmpbuf(f.writer))) return false;
  png_init_io(f.writer, f.out);
  png_set_IHDR(f.writer, f.writeInfo, width, height, depth, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(f.writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(f.writer, 9);
  png_set_rows(f.writer, f.writeInfo, png_get_rows(f.reader, f.readInfo));
  png_write_png(f.writer, f.writeInfo, PNG_TRANSFORM_IDENTITY, nullptr);
  return std::fflush(f.out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_rendition IN.png OUT.png\n");
    return 2;
  }
  bool stored = false, created = false;
  {
    Files files;
    stored = store(files, argv[1], argv[2]);
    created = files.out != nullptr;
  }
  if (!stored) {
    std::fprintf(stderr, "store_rendition: cannot store %s as %s\n", argv[1], argv[2]);
    if (created) std::remove(argv[2]);  // no half-written rendition for the build to take
    return 1;
  }
  return 0;
}
