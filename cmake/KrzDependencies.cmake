# Third-party libraries the SDK calls; each comes from a Debian -dev package
# listed in scripts/packages.txt.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibXml2 REQUIRED)
# The HDF5 back end of the Alembic archives.
find_package(HDF5 REQUIRED COMPONENTS C)
# minizip's unzip interface for the zip-archive reader (headers under <minizip/...>).
find_library(KRZ_MINIZIP_LIBRARY minizip REQUIRED)
set(KRZ_SDK_DEPENDENCIES Threads::Threads ZLIB::ZLIB LibXml2::LibXml2 hdf5::hdf5 ${KRZ_MINIZIP_LIBRARY} ${CMAKE_DL_LIBS})
