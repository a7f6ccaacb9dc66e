// A task that calls a member function of an object with stored arguments: the
// kernel posts these on its network thread and the host runs them. A null
// object makes the task do nothing; arguments taken by reference are bound to
// the task's own copies.
#pragma once

#include <type_traits>
#include <utility>

#include "RoomKernel/task/CancelableTask.h"
#include "RoomKernel/task/Tuple.h"

// Builds tasks that call a member function later. A NewRunnableMethod overload, chosen by the
// number of arguments, packs them into a Tuple and returns a new task; Run then spreads the pack
// through DispatchToMethod. The caller owns the returned pointer until it hands it on, for example
// to TaskQueue::PostTask.
template <class T>
class ScopedRunnableMethodFactory {
public:
    template <class Method, class Params>
    class RunnableMethod : public CancelableTask {
    public:
        RunnableMethod(T* apObj, Method apMethod, const Params& atParams)
            : m_pObj(apObj), m_pMethod(apMethod), m_tParams(atParams) {}

        void Run() override
        {
            if (m_pObj != nullptr) DispatchToMethod(m_pObj, m_pMethod, m_tParams);
        }
        void Cancel() override {}

    private:
        // Not owned: the object must still exist when the task runs, as the null test cannot
        // notice a deleted one.
        T* m_pObj;
        Method m_pMethod;
        // Passed on as lvalues, so a method with an rvalue reference parameter does not compile
        // here.
        Params m_tParams;
    };

    template <class Method>
    static RunnableMethod<Method, Tuple0>* NewRunnableMethod(T* apObj, Method apMethod)
    {
        return new RunnableMethod<Method, Tuple0>(apObj, apMethod, Tuple0 {});
    }

    // Decay drops references and const, so an int& is stored as an int. An array becomes a
    // pointer: for a char buffer only the address is kept, and the buffer must last until Run.
    template <class Method, class A>
    static RunnableMethod<Method, Tuple1<std::decay_t<A>>>* NewRunnableMethod(T* apObj, Method apMethod, A&& a)
    {
        using Params = Tuple1<std::decay_t<A>>;
        return new RunnableMethod<Method, Params>(apObj, apMethod, Params { std::forward<A>(a) });
    }

    template <class Method, class A, class B>
    static RunnableMethod<Method, Tuple2<std::decay_t<A>, std::decay_t<B>>>*
    NewRunnableMethod(T* apObj, Method apMethod, A&& a, B&& b)
    {
        using Params = Tuple2<std::decay_t<A>, std::decay_t<B>>;
        return new RunnableMethod<Method, Params>(apObj, apMethod, Params { std::forward<A>(a), std::forward<B>(b) });
    }

    template <class Method, class A, class B, class C>
    static RunnableMethod<Method, Tuple3<std::decay_t<A>, std::decay_t<B>, std::decay_t<C>>>*
    NewRunnableMethod(T* apObj, Method apMethod, A&& a, B&& b, C&& c)
    {
        using Params = Tuple3<std::decay_t<A>, std::decay_t<B>, std::decay_t<C>>;
        return new RunnableMethod<Method, Params>(apObj, apMethod,
                                                  Params { std::forward<A>(a), std::forward<B>(b), std::forward<C>(c) });
    }

    // The largest form; a fifth argument would also need a new Tuple and a matching
    // DispatchToMethod.
    template <class Method, class A, class B, class C, class D>
    static RunnableMethod<Method, Tuple4<std::decay_t<A>, std::decay_t<B>, std::decay_t<C>, std::decay_t<D>>>*
    NewRunnableMethod(T* apObj, Method apMethod, A&& a, B&& b, C&& c, D&& d)
    {
        using Params = Tuple4<std::decay_t<A>, std::decay_t<B>, std::decay_t<C>, std::decay_t<D>>;
        return new RunnableMethod<Method, Params>(
            apObj, apMethod, Params { std::forward<A>(a), std::forward<B>(b), std::forward<C>(c), std::forward<D>(d) });
    }
};
