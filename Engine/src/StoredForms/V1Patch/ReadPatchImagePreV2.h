#pragma once
// A version-1 patch file image (instrument or bank) read into the multi by the version-1 reader,
// under the loading guards of the caller (the multi suspended). The SER code.

class BEngine;

int ReadPatchImagePreV2(BEngine& engine, const void* data, int bytes, bool silent);
