# Third-party libraries the SDK calls; each comes from a Debian -dev package
# listed in scripts/packages.txt.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibXml2 REQUIRED)
set(KRZ_SDK_DEPENDENCIES Threads::Threads ZLIB::ZLIB LibXml2::LibXml2 ${CMAKE_DL_LIBS})
