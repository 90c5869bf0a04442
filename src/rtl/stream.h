// Buffered streams over DOS file handles, as a DOS C compiler's library
// gives them: fopen modes with text or binary translation, sharing modes,
// the program's standard output and standard error.
//
// Text streams store each line feed as CR LF. On input every CR is dropped,
// a lone one included, and a Ctrl-Z anywhere ends the data for good: what
// lies behind it reads as nothing, even after a seek past it. Positions
// (fseek, ftell) count bytes as stored in the file, so a line end counts 2.
//
// Each stream holds one buffer of kStreamBufferSize bytes; a DOS read or
// write moves a whole buffer, never a single byte. The standard streams
// are written through on every call, so their text reaches the console in
// the order the program wrote it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "rtl/dos.h"

namespace rtl {

// One stream; the library owns every File and hands out pointers.
struct File;

constexpr size_t kStreamBufferSize = 512;
// Streams a program may hold open at once besides the standard ones (the
// 20 handles of a DOS process less its five standard handles).
constexpr size_t kMaxOpenStreams = 15;

constexpr int kEof = -1;
static_assert(kEof == EOF);
static_assert(kSeekSet == SEEK_SET && kSeekCur == SEEK_CUR && kSeekEnd == SEEK_END);

// Opens a file with mode r, w, a, r+, w+ or a+, optionally followed by t
// (text, the default) or b (binary), in compatibility sharing mode.
// Returns nullptr on failure; last_dos_error() tells why.
File* fopen(const char* path, const char* mode);
// As fopen, with one of the kShare* sharing modes for the DOS open.
File* fsopen(const char* path, const char* mode, uint8_t share);
// Flushes and closes a stream; 0 on success, kEof if the stream met an error
// (a failed or short write among them) or the close failed.
int fclose(File* f);

// Next character, or kEof at the end of the data or on an error.
int fgetc(File* f);
// Reads a line of at most n - 1 characters (keeping its line feed); nullptr
// when nothing was read before the end of the data.
char* fgets(char* buf, int n, File* f);
// Reads up to n items of `size` bytes; returns the number of whole items.
size_t fread(void* buf, size_t size, size_t n, File* f);

// Writes one character; returns it, or kEof on an error.
int fputc(int c, File* f);
// Writes a string; returns 0, or kEof on an error.
int fputs(const char* s, File* f);
// Writes n items of `size` bytes; returns the number of whole items written.
size_t fwrite(const void* buf, size_t size, size_t n, File* f);
// Formatted output; returns the characters formatted, or a negative value.
int fprintf(File* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(File* f, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

// Moves to a stored-byte position; 0 on success, -1 on failure.
int fseek(File* f, long offset, int origin);
// The stored-byte position of the next read or write; -1 on failure.
long ftell(File* f);
// Back to the start, clearing the end and error indicators.
void rewind(File* f);
// Writes out pending output (all streams for nullptr); 0, or kEof on an error.
int fflush(File* f);

int feof(File* f);
int ferror(File* f);
void clearerr(File* f);
// The DOS handle under a stream, or -1.
int fileno(File* f);

// Closes every open stream and flushes the standard ones; returns how many
// streams were closed.
int close_all_streams();
// Forgets every stream without a DOS call (the machine may be gone) and
// puts the library's stream state back to its start values.
void discard_all_streams();

// A DOS error code in words for a message ("access denied"), or the code
// itself in hexadecimal when it is none the library knows.
const char* dos_error_text(uint16_t code);

// Cuts or extends the stream's file to `size` bytes, as a DOS C library's
// chsize does; pending output is written first and the stream is left at
// `size`. 0, or -1 on failure.
int chsize(File* f, long size);

// Deletes a file; 0 on success, -1 on failure.
int remove(const char* path);
// Renames a file; 0 on success, -1 on failure.
int rename(const char* old_path, const char* new_path);

// The program's standard output (DOS handle 1) and standard error (handle
// 2), both text streams.
File* out();
File* err();
// Formatted output to out().
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes a string and a line feed to out(); 0, or kEof on an error.
int puts(const char* s);
// Writes one character to out().
int putchar(int c);

}  // namespace rtl
