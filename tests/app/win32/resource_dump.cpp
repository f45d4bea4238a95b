// Writes one resource of an exe to standard output, read the way Windows reads it.
// Usage: resource_dump EXE TYPE ID    (numeric type and id, e.g. 24 1 for the manifest)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  HMODULE exe = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (exe == nullptr) return 3;
  HRSRC res = FindResourceW(exe, MAKEINTRESOURCEW(_wtoi(argv[3])), MAKEINTRESOURCEW(_wtoi(argv[2])));
  if (res == nullptr) return 4;
  HGLOBAL data = LoadResource(exe, res);
  DWORD size = SizeofResource(exe, res);
  if (data == nullptr || size == 0) return 5;
  _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(LockResource(data), 1, size, stdout);
  return 0;
}
