// Argument packs that a RunnableMethod stores by value and hands to its member
// function; plain data, no threads of their own.
#pragma once

// Holds up to four arguments as plain members, and the type of the pack selects the
// DispatchToMethod overload that passes them on in order. The null test is left to the caller.
struct Tuple0 {
};

template <class A>
struct Tuple1 {
    A a;
};

template <class A, class B>
struct Tuple2 {
    A a;
    B b;
};

template <class A, class B, class C>
struct Tuple3 {
    A a;
    B b;
    C c;
};

template <class A, class B, class C, class D>
struct Tuple4 {
    A a;
    B b;
    C c;
    D d;
};

// The pack is unnamed because its type alone picks this overload.
template <class ObjT, class Method>
void DispatchToMethod(ObjT* apObj, Method apMethod, Tuple0&)
{
    (apObj->*apMethod)();
}

template <class ObjT, class Method, class A>
void DispatchToMethod(ObjT* apObj, Method apMethod, Tuple1<A>& atArgs)
{
    (apObj->*apMethod)(atArgs.a);
}

template <class ObjT, class Method, class A, class B>
void DispatchToMethod(ObjT* apObj, Method apMethod, Tuple2<A, B>& atArgs)
{
    (apObj->*apMethod)(atArgs.a, atArgs.b);
}

template <class ObjT, class Method, class A, class B, class C>
void DispatchToMethod(ObjT* apObj, Method apMethod, Tuple3<A, B, C>& atArgs)
{
    (apObj->*apMethod)(atArgs.a, atArgs.b, atArgs.c);
}

// The pack is a non-const reference, so a method taking a reference parameter can change the
// stored value.
template <class ObjT, class Method, class A, class B, class C, class D>
void DispatchToMethod(ObjT* apObj, Method apMethod, Tuple4<A, B, C, D>& atArgs)
{
    (apObj->*apMethod)(atArgs.a, atArgs.b, atArgs.c, atArgs.d);
}
