@0xe9aae6c7f66bc0bb;

# The measuring peer's form of a Float64 waveform: two times and the samples.
struct Waveform {
  t0 @0 :Float64;
  dt @1 :Float64;
  y @2 :List(Float64);
}
