// ThreadSanitizer's built-in suppressions for this test program. OpenCV's
// image codecs bring GDAL along, which takes two of its own mutexes in both
// orders while it registers its drivers, on one thread: not our code, and
// no deadlock can come of it here. Unused outside a TSan build.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }
