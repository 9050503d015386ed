# Where the throw-away PostgreSQL cluster of a test run lives.
set(PELORA_TEST_PG_DIR ${CMAKE_BINARY_DIR}/pg-test-cluster)

# pelora_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One Qt Test executable per unit, run headless by CTest.
function(pelora_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pelora_settings Qt6::Test ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox;ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0;UBSAN_OPTIONS=print_stacktrace=1;LC_ALL=C.UTF-8")
endfunction()

# The test once more as NAME_pg, its services on databases of their own in the throw-away
# PostgreSQL cluster that the fixture pg_cluster starts (tests/service).
function(pelora_add_pg_variant name)
    add_test(NAME ${name}_pg COMMAND ${name})
    get_test_property(${name} ENVIRONMENT environment)
    set_tests_properties(${name}_pg PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "${environment};PELORA_TEST_PG=${PELORA_TEST_PG_DIR}"
        FIXTURES_REQUIRED pg_cluster)
endfunction()
