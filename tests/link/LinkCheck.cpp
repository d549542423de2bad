// Links every object of one library (whole archive) with nothing but the library's stated
// dependencies: an undefined symbol means the library relies on a layer it does not list.
int main()
{
    return 0;
}
