# The document readers of zqe check (DocumentReader.h), a library of their
# own so that the tests and the fuzzers reach them without the tool.
# Included by this folder's CMakeLists.txt and by fuzz/.
if(TARGET zqe_doc_reader)
  return()
endif()

# Word, OpenDocument, PDF and Markdown come from Debian's libraries, which
# the Windows cross build has none of: there zqe reads plain text and HTML
# (the engine's own parser) and says plainly that it cannot read the rest.
if(ZQE_WINDOWS)
  set(zqe_formats_default OFF)
else()
  set(zqe_formats_default ON)
endif()
option(ZQE_DOCUMENT_FORMATS "zqe check reads .docx, .odt (libzip, libxml2), .pdf (poppler-cpp) and .md (cmark)"
       ${zqe_formats_default})

add_library(zqe_doc_reader STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DocumentReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DocumentReader.h
  ${CMAKE_CURRENT_LIST_DIR}/DocumentReaderHtml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextDecode.h
)
target_include_directories(zqe_doc_reader PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zqe_doc_reader PUBLIC zqe_platform_host zqe_html)

if(ZQE_DOCUMENT_FORMATS)
  # Through pkg-config: Debian's libzip and cmark CMake packages refer to
  # programs of other packages (zipcmp, cmark) and fail to load without them.
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(ZQE_LIBZIP QUIET IMPORTED_TARGET GLOBAL libzip)
    pkg_check_modules(ZQE_POPPLER_CPP QUIET IMPORTED_TARGET GLOBAL poppler-cpp)
    pkg_check_modules(ZQE_CMARK QUIET IMPORTED_TARGET GLOBAL libcmark)
  endif()
  if(NOT TARGET PkgConfig::ZQE_LIBZIP)
    zqe_missing_package(libzip "reading .docx and .odt containers (libzip-dev, found through pkg-config)"
                        "PKG_CONFIG_PATH")
  endif()
  find_package(LibXml2 QUIET)
  if(NOT TARGET LibXml2::LibXml2)
    zqe_missing_package(LibXml2 "reading .docx and .odt XML (libxml2-dev)" "LIBXML2_INCLUDE_DIR and LIBXML2_LIBRARY")
  endif()
  if(NOT TARGET PkgConfig::ZQE_POPPLER_CPP)
    zqe_missing_package(poppler-cpp "reading PDF (libpoppler-cpp-dev, found through pkg-config)" "PKG_CONFIG_PATH")
  endif()
  if(NOT TARGET PkgConfig::ZQE_CMARK)
    zqe_missing_package(cmark "reading Markdown (libcmark-dev, found through pkg-config)" "PKG_CONFIG_PATH")
  endif()
  target_sources(zqe_doc_reader PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DocumentReaderOffice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentReaderPdf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentReaderMarkdown.cpp)
  target_link_libraries(zqe_doc_reader PRIVATE PkgConfig::ZQE_LIBZIP LibXml2::LibXml2 PkgConfig::ZQE_POPPLER_CPP PkgConfig::ZQE_CMARK)
  target_compile_definitions(zqe_doc_reader PRIVATE ZQE_READ_OFFICE=1 ZQE_READ_PDF=1 ZQE_READ_MARKDOWN=1)
endif()
