# Makes the profile of the simulator programs, at build time:
#   cmake -DPROFILE_DIR=DIR -DSOURCE_DIR=ROOT -DPROGRAMS="a.s;b.s" \
#         -DCORESIM=... -DCORESIM_BASE=... -DCORESIM_BENCH=... -P train-profile.cmake
# Runs each program, assembled with tools/assemble, on the instrumented copies
# of coresim, base/coresim and coresim_bench (both cores), which add their
# counts to DIR; then gives each count file the name of the program's own
# object: the copies are built in build/bench/, so the copy's object of a
# source F outside bench/ is CMakeFiles/NAME_profiling.dir/__/F.o there and
# one of bench/F is CMakeFiles/NAME_profiling.dir/F.o, where the program's is
# CMakeFiles/NAME.dir/F.o or CMakeFiles/NAME.dir/bench/F.o in build/. Then it
# touches DIR/trained. The runs are deterministic, so the same sources
# give the same profile on every machine.
foreach(var PROFILE_DIR SOURCE_DIR PROGRAMS CORESIM CORESIM_BASE CORESIM_BENCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "train-profile.cmake: ${var} is not set")
  endif()
endforeach()

# Counts add up over runs: start from none.
file(REMOVE_RECURSE ${PROFILE_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR}/runs)

# A training run of a core that no longer halts must not fill the disk: each
# run may write at most 1 GiB to a file (bench.s on the in-order core writes
# about 100 MB of trace) and take at most 10 minutes; past that it ends by
# SIGXFSZ, which the harness turns into a stop, and the build fails.
function(run_or_fail dir)
  execute_process(COMMAND sh -c "ulimit -f 2097152 && exec \"$@\"" train ${ARGN}
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_QUIET
                  ERROR_VARIABLE errors TIMEOUT 600)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "train-profile.cmake: ${command} (in ${dir}): ${status}\n${errors}")
  endif()
endfunction()

foreach(program ${PROGRAMS})
  get_filename_component(stem ${program} NAME_WE)
  set(dir ${PROFILE_DIR}/runs/${stem})
  file(MAKE_DIRECTORY ${dir})
  run_or_fail(${dir} ${SOURCE_DIR}/tools/assemble ${program} ${dir}/program.mem)
  run_or_fail(${dir} ${CORESIM})
  run_or_fail(${dir} ${CORESIM_BASE})
  run_or_fail(${dir} ${CORESIM_BENCH} program.mem 1)
  run_or_fail(${dir} ${CORESIM_BENCH} --core base program.mem 1)
endforeach()
file(REMOVE_RECURSE ${PROFILE_DIR}/runs)

file(GLOB counts ${PROFILE_DIR}/*.gcda)
if(NOT counts)
  message(FATAL_ERROR "train-profile.cmake: the runs left no counts in ${PROFILE_DIR}")
endif()
foreach(file ${counts})
  get_filename_component(name ${file} NAME)
  if(name MATCHES "^(CMakeFiles#[a-z_]+)_profiling\\.dir#__#(.*)$")
    set(renamed "${CMAKE_MATCH_1}.dir#${CMAKE_MATCH_2}")
  elseif(name MATCHES "^(CMakeFiles#[a-z_]+)_profiling\\.dir#(.*)$")
    set(renamed "${CMAKE_MATCH_1}.dir#bench#${CMAKE_MATCH_2}")
  else()
    message(FATAL_ERROR "train-profile.cmake: ${name}: not a count file of an instrumented copy")
  endif()
  file(RENAME ${file} ${PROFILE_DIR}/${renamed})
endforeach()
file(TOUCH ${PROFILE_DIR}/trained)
