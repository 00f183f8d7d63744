// The shared library is made of the component objects; this unit only gives it a source.
