// Keeps a component library buildable before its first source file exists.
